// Writes, at install time, the files the program registers for itself (the
// ".tvd" document type, its desktop entry and icons) under PREFIX/share, with
// the installed program's path: tavrel_install_data PREFIX
#include <QApplication>
#include <cstdio>
#include <string>

#include "app/FileAssociation.h"
#include "platform/RegularFile.h"
#include "resources/Bitmaps.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: tavrel_install_data ABSOLUTE-PREFIX\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tavrel::loadResourceBitmaps();
    const std::string prefix = argv[1];
    tavrel::FileAssociationPlace place;
    place.dataHome = prefix + "/share";
    place.programPath = prefix + "/bin/tavrel";
    place.updateDatabase = false;
    tavrel::RegisterFileTypes(place);
    for (const std::string& file : tavrel::FileAssociationFiles()) {
        if (!tavrel::canReadRegularFile(place.dataHome + "/" + file, tavrel::FinalLink::NotFollowed)) {
            std::fprintf(stderr, "tavrel_install_data: cannot write %s/%s\n", place.dataHome.c_str(), file.c_str());
            return 1;
        }
    }
    return 0;
}
