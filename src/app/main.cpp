/*
 * Hands the command line to OwlMain and ends with its status.
 */
#include "app/TTestApp.h"

int main(int argc, char** argv) {
    return tavrel::OwlMain(argc, argv);
}
