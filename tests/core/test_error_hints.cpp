// The hints above yt-dlp's errors: each known kind of failure, as yt-dlp words it, gets the line
// that says what to do; anything else gets none.
#include "vexlo/core/engine/error_hints.h"

#include <QMap>
#include <QSet>

#include <QTest>
#include <functional>

using namespace vexlo;

namespace {

// Each key is a short name that the data rows use for a kind of failure, and each value is the
// whole text error_hint must return. The texts are compared in full, so rewording a hint in the
// engine means rewording it here too. All values must stay distinct and "none" must stay in the
// map, because a later test compares the number of distinct hints with the size of this map.
const QMap<QString, QString> HINTS = {
    {"cookie store",
     "Hint: yt-dlp could not read the browser's cookies. Close that browser and try again, or "
     "choose an exported cookies file under Tools > Cookies from browser > Cookies file..."},
    {"sign in", "Hint: the site wants a signed-in browser. Choose the browser you are signed in with under "
                "Tools > Cookies from browser, then try again."},
    {"wait",
     "Hint: the site is limiting requests from this computer. Wait a while (an hour or more), then try "
     "again."},
    {"format", "Hint: try another resolution or MP3 Audio; if that fails too, this yt-dlp may be too old for "
               "the site: use Tools > Update yt-dlp..."},
    {"update",
     "Hint: the site has probably changed since this yt-dlp was made. Use Tools > Update yt-dlp... and "
     "try again."},
    {"runtime",
     "Hint: yt-dlp needs a JavaScript runtime for YouTube. Use Tools > Update yt-dlp... and press "
     "\"Install deno\" there (and \"Update now\" for a yt-dlp older than 2025.11.12), then try again."},
    {"too old",
     "Hint: this yt-dlp is too old for YouTube today. Use Tools > Update yt-dlp... and try again."},
    {"unsupported",
     "Hint: this link is not a video page, or yt-dlp does not support its site. Check the link."},
    {"ffmpeg", "Hint: ffmpeg is missing. Put ffmpeg and ffprobe into the engine folder (Tools > Open engine "
               "folder), or install them."},
    {"full", "Hint: the download folder's disk is full. Free some space or choose another folder."},
    {"not writable",
     "Hint: the download folder cannot be written. Choose another folder or allow writing to it."},
    {"network", "Hint: the site could not be reached. Check the internet connection and try again."},
    {"none", ""},
};

} // namespace

// Qt Test runs each private slot as a test and takes a slot whose name ends in _data as the source
// of rows for the slot named without that ending. Renaming one of such a pair without the other
// separates the rows from their test.
class TestErrorHints : public QObject {
    Q_OBJECT

private slots:
    // Lines as yt-dlp prints them (2023.03.04 from Debian, and the wording of later releases).
    void hint_for_each_known_failure_data() {
        // Columns have to be declared before the first row. Each row then streams its values in
        // this order and with these types, and QFETCH finds them by column name.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        // This text has no "ERROR:" prefix: it is the exception line itself, so the hint cannot
        // depend on that prefix.
        QTest::newRow("firefox cookie store missing")
            << "FileNotFoundError: could not find firefox cookies database in /home/ana/.mozilla/firefox"
            << "cookie store";
        // Same failure with another browser's name and a quoted path; neither difference may
        // change the hint.
        QTest::newRow("chrome cookie store missing") << "FileNotFoundError: could not find chrome cookies "
                                                        "database in \"/home/ana/.config/google-chrome\""
                                                     << "cookie store";
        QTest::newRow("chrome cookie store locked") << "ERROR: Could not copy Chrome cookie database. See  "
                                                       "https://github.com/yt-dlp/yt-dlp/issues/7271  "
                                                       "for more info"
                                                    << "cookie store";
        QTest::newRow("cookies cannot be decrypted")
            << "ERROR: Failed to decrypt with DPAPI. See  https://github.com/yt-dlp/yt-dlp/issues/10927  for "
               "more "
               "info"
            << "cookie store";
        // The message contains a typographic apostrophe, U+2019, so its bytes are decoded
        // explicitly as UTF-8. It also speaks of cookies and --cookies-from-browser, yet it must
        // give "sign in" and not "cookie store".
        QTest::newRow("not a bot")
            << QString::fromUtf8(
                   "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
                   "--cookies-from-browser or --cookies for the authentication. See  "
                   "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for "
                   "how to manually pass cookies")
            << "sign in";
        QTest::newRow("age check") << "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video "
                                      "may be inappropriate for "
                                      "some users."
                                   << "sign in";
        QTest::newRow("private video") << "ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've "
                                          "been granted access to this video"
                                       << "sign in";
        // This row, "forbidden" and "not found" share the words "unable to download video data:
        // HTTP Error", so the status decides: 429 gives "wait", 403 gives "update" and 404 gives
        // "none".
        QTest::newRow("too many requests")
            << "ERROR: unable to download video data: HTTP Error 429: Too Many Requests"
            << "wait";
        // The expected kind is "format" because the test calls error_hint with the text alone. The
        // same words give "runtime" when a callback is passed that reports no runtime, which
        // format_not_available_without_a_runtime covers.
        QTest::newRow("format not available") << "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not "
                                                 "available. Use --list-formats for a list "
                                                 "of available formats"
                                              << "format";
        QTest::newRow("forbidden") << "ERROR: unable to download video data: HTTP Error 403: Forbidden"
                                   << "update";
        // The closing advice about the latest version cannot be what selects "update": the "page
        // not found" row ends with the same advice and expects "none". Here "Unable to extract"
        // makes the difference.
        QTest::newRow("unable to extract")
            << "ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id; please report this issue on  "
               "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. "
               "Confirm you are on the latest version using  yt-dlp -U"
            << "update";
        // Although formats are said to be missing, the expected kind is "runtime", not "format".
        QTest::newRow("n challenge")
            << "WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing. "
               "Ensure "
               "you have a supported JavaScript runtime and challenge solver script distribution installed."
            << "runtime";
        // A warning that itself spans two lines. It also says "some formats", but it names no
        // JavaScript runtime and expects "update", unlike the "n challenge" row above.
        QTest::newRow("nsig")
            << "WARNING: [youtube] nsig extraction failed: You may experience throttling for "
               "some formats\n         n = 5gW2hDWhE8OqYg ; player = "
               "https://www.youtube.com/s/player/b7910ca8/player_ias.vflset/en_US/base.js"
            << "update";
        QTest::newRow("no JavaScript runtime")
            << "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube extraction "
               "without a "
               "JS runtime has been deprecated, and some formats may be missing."
            << "runtime";
        QTest::newRow("signature solving")
            << "WARNING: [youtube] dQw4w9WgXcQ: Signature solving failed: Some formats may be missing. "
               "Ensure you "
               "have a supported JavaScript runtime and challenge solver script distribution installed."
            << "runtime";
        // Nothing in this text mentions a runtime, yet it expects the runtime hint. It also names
        // --list-formats, as the "format not available" row does, so that option cannot be what
        // selects "format".
        QTest::newRow("only images")
            << "WARNING: Only images are available for download. use --list-formats to "
               "see them"
            << "runtime";
        // The usage line and a blank line come before the error, so the telling words are not at
        // the start. The rejected option has "js-runtimes" in its name, but the kind must be "too
        // old" and not "runtime".
        QTest::newRow("option unknown to an old yt-dlp")
            << "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: --js-runtimes"
            << "too old";
        QTest::newRow("asks to update")
            << "ERROR: [youtube] dQw4w9WgXcQ: Please update yt-dlp to the latest version"
            << "update";
        QTest::newRow("unsupported URL") << "ERROR: Unsupported URL: http://127.0.0.1:8000/page.html"
                                         << "unsupported";
        QTest::newRow("ffmpeg and ffprobe not found") << "ERROR: Postprocessing: ffprobe and ffmpeg not "
                                                         "found. Please install or provide the path using "
                                                         "--ffmpeg-location"
                                                      << "ffmpeg";
        // The words "multiple formats" must not lead to the "format" hint; the missing ffmpeg
        // counts.
        QTest::newRow("merging without ffmpeg") << "ERROR: You have requested merging of multiple formats "
                                                   "but ffmpeg is not installed. Aborting due "
                                                   "to --abort-on-error"
                                                << "ffmpeg";
        // The program's own message already names the missing files.
        QTest::newRow("missing tools") << "Missing required tools: yt-dlp, ffmpeg, ffprobe, ffplay"
                                       << "none";
        QTest::newRow("disk full") << "ERROR: unable to write data: [Errno 28] No space left on device"
                                   << "full";
        // Errno 13 here and errno 30 in the next row share one hint, since either way the folder
        // cannot be written. Errno 28 above is kept apart as "full".
        QTest::newRow("folder not writable")
            << "ERROR: unable to open for writing: [Errno 13] Permission denied: '/srv/videos/clip "
               "[dQw4w9WgXcQ].mp4.part'"
            << "not writable";
        QTest::newRow("read-only folder") << "ERROR: unable to open for writing: [Errno 30] Read-only file "
                                             "system: '/media/cd/clip.mp4.part'"
                                          << "not writable";
        QTest::newRow("no name resolution")
            << "ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: <urlopen error [Errno -3] "
               "Temporary "
               "failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary failure in name "
               "resolution')))"
            << "network";
        // "Unable to download webpage" also opens the "page not found" text, which expects "none".
        // The network hint therefore has to come from the cause, here "Network is unreachable",
        // and not from the failed download.
        QTest::newRow("network unreachable")
            << "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 101] Network is "
               "unreachable> (caused by URLError(OSError(101, 'Network is unreachable')))"
            << "network";
        QTest::newRow("not found") << "ERROR: unable to download video data: HTTP Error 404: Not Found"
                                   << "none";
        // 2023.03.04 closes most errors with its advice to update; a missing page needs no update.
        QTest::newRow("page not found")
            << "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused by "
               "<HTTPError 404: 'Not Found'>); please report this issue on  "
               "https://github.com/yt-dlp/yt-dlp/issues?q= "
               ", filling out the appropriate issue template. Confirm you are on the latest version using  "
               "yt-dlp -U"
            << "none";
        // Ordinary progress output must not be taken for a failure.
        QTest::newRow("progress note") << "[download] Destination: clip [dQw4w9WgXcQ].mp4"
                                       << "none";
        QTest::newRow("empty") << ""
                               << "none";
    }
    void hint_for_each_known_failure() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        // QMap::value returns an empty string for an unknown key, so a mistyped kind could pass as
        // a text without a hint. Checking the key first makes the row fail and prints the wrong
        // kind.
        QVERIFY2(HINTS.contains(kind), qPrintable(kind));
        // The first comparison passes the text alone. The second puts it between two other lines,
        // so for a row of kind "none" it also shows that those surrounding lines bring no hint of
        // their own.
        QCOMPARE(error_hint(text), HINTS.value(kind));
        // Whole error texts span lines: a known line among others gets the same hint.
        QCOMPARE(error_hint("[generic] Extracting URL: http://127.0.0.1:8000/x\n" + text + "\nTraceback"),
                 HINTS.value(kind));
    }

    // "Requested format is not available" means a missing runtime only when none is found; that is
    // asked only for such a text.
    void format_not_available_without_a_runtime() {
        const QString text =
            "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats "
            "for a list of available formats";
        // Counts the calls of the callback across the whole test; the later checks rely on the
        // running total, so their order matters.
        int asked = 0;
        // Builds a callback that gives a fixed answer and counts its calls. The answer is captured
        // by value because the parameter is gone once this lambda returns, while the counter is
        // captured by reference and outlives every callback made here.
        const auto found = [&](bool answer) {
            return std::function<bool()>([&asked, answer] {
                ++asked;
                return answer;
            });
        };
        // With no runtime found, the text that otherwise means a wrong format gets the runtime
        // hint.
        QCOMPARE(error_hint(text, found(false)), HINTS.value("runtime"));
        QCOMPARE(error_hint(text, found(true)), HINTS.value("format"));
        // Two calls of error_hint, two questions: the answer is neither asked for twice in one
        // call nor remembered from the first call to the second.
        QCOMPARE(asked, 2);
        // The callback would report a missing runtime, but a 403 text must still give "update".
        QCOMPARE(error_hint("ERROR: unable to download video data: HTTP Error 403: Forbidden", found(false)),
                 HINTS.value("update"));
        // The total is still 2, so the 403 text was settled without calling the callback.
        QCOMPARE(asked, 2);
    }

    // Each hint is one line, and the hints that name a menu entry name it as the menu does.
    void hints_are_single_lines_naming_menu_entries_exactly() {
        // The kinds above, and one that needs no hint.
        QSet<QString> hints;
        // Several cases may share one hint, so a set gathers the distinct texts before they are
        // counted.
        for (const ErrorHintCase& item : error_hint_cases())
            hints << item.hint;
        // Equal sizes, together with the membership check in the next loop, mean both sides hold
        // the same hints. A hint dropped from the engine's cases would leave 12 against the 13
        // entries here and fail.
        QCOMPARE(hints.size(), HINTS.size());
        for (const ErrorHintCase& item : error_hint_cases()) {
            QVERIFY2(!item.hint.contains('\n'), qPrintable(item.hint));
            QVERIFY2(HINTS.values().contains(item.hint), qPrintable(item.hint));
            // The match is case-sensitive: "cookies" is found in running text such as "the
            // browser's cookies", while the capitalised menu name alone does not trigger the
            // check.
            if (item.hint.contains("cookies") || item.hint.contains("signed-in"))
                QVERIFY2(item.hint.contains("Tools > Cookies from browser"), qPrintable(item.hint));
            // The capital matters here too. "Update now" in the runtime hint also triggers this
            // check, which passes because that hint names the menu entry as well.
            if (item.hint.contains("Update"))
                QVERIFY2(item.hint.contains("Tools > Update yt-dlp..."), qPrintable(item.hint));
        }
    }

    void lines_that_may_explain_a_failure_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("explains");
        QTest::newRow("error") << "ERROR: unable to download video data: HTTP Error 403: Forbidden" << true;
        // An exception line counts as an explanation even without "ERROR:" in front.
        QTest::newRow("traceback") << "FileNotFoundError: could not find firefox cookies database in /x"
                                   << true;
        QTest::newRow("note") << "[youtube] dQw4w9WgXcQ: Downloading webpage" << false;
        // The start of a warning that error_hint answers with "update" is still not a line that
        // explains a failure: the two functions judge differently.
        QTest::newRow("warning") << "WARNING: [youtube] nsig extraction failed" << false;
        // Spaces rather than an empty line, so a check for zero length would not be enough.
        QTest::newRow("blank") << "   " << false;
    }
    void lines_that_may_explain_a_failure() {
        QFETCH(QString, line);
        QFETCH(bool, explains);
        QCOMPARE(line_may_explain_failure(line), explains);
    }
};

QTEST_GUILESS_MAIN(TestErrorHints)
#include "test_error_hints.moc"
