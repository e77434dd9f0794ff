#include "console/menu.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    zorbix::EndProgram(zorbix::RunZorbix(argc, argv));
}
