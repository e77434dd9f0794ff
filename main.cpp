#include "console/menu.h"

int main(int argc, char** argv) {
    return zorbix::RunZorbix(argc, argv);
}
