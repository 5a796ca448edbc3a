// A stand-in terminal emulator for console tests. It records its arguments, environment and
// working folder as JSON in the file named by VEXLO_FAKE_TERMINAL_RECORD, runs the command after
// its "-e" on a pseudo-terminal of its own, as a terminal would, and when that command has ended
// writes everything it printed to the same name with ".output" appended.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <cerrno>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const QString record = qEnvironmentVariable("VEXLO_FAKE_TERMINAL_RECORD");
    if (record.isEmpty())
        return 2;
    QJsonArray arguments;
    int command_at = -1;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        if (command_at < 0 && QByteArray(argv[i]) == "-e")
            command_at = i + 1;
    }
    QJsonObject environment;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        environment.insert(key, env.value(key));
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QJsonDocument(QJsonObject{{"arguments", arguments},
                                         {"environment", environment},
                                         {"working_directory", QDir::currentPath()}})
                   .toJson());
    file.close();
    if (command_at < 0 || command_at >= argc)
        return 2;

    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return 2;
    if (child == 0) {
        execvp(argv[command_at], argv + command_at);
        _exit(127);
    }
    QByteArray output;
    char buffer[4096];
    while (true) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, int(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child side has closed
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    const QString done = record + QStringLiteral(".output");
    QFile out(done + QStringLiteral(".part"));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(output);
        out.close();
        QFile::rename(out.fileName(), done); // appears whole
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
