/*
 * Runs the program and passes its result to EndRun.
 */
#include "console/menu.h"
#include "console/run_end.h"

int main(int argc, char** argv) {
    zorbix::EndRun({zorbix::RunEndCause::Normal, zorbix::RunZorbix(argc, argv)});
}
