#include "monitor/ui/TTestApp.h"

int main(int argc, char** argv) {
    return tavrel::OwlMain(argc, argv);
}
