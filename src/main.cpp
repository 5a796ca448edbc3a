/*
 * Hands the command line to vexlo::launch and returns its result as exit code.
 */
#include "vexlo/ui/main_window/vexlo_app.h"

int main(int argc, char** argv) {
    return vexlo::launch(argc, argv);
}
