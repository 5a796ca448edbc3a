/*
 * Hands the command line to vexlo::startup and returns its result as exit code.
 */
#include "vexlo/launcher/startup_app.h"

int main(int argc, char** argv) {
    return vexlo::startup(argc, argv);
}
