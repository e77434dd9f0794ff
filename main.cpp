#include "console/menu.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    zorbix::EndProgram(zorbix::RunZorbix(argc, argv));
}
