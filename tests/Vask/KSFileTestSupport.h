#pragma once

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <string>
#include <vector>

/** A scratch folder that also answers the file paths the instrument's file calls take. */
class KSScratchFolder : public QFScratchFolder {
public:
    QFFilePath* pathTo(const std::string& name) const { return KSPathAt(*this / name); }
    QFFilePath* filePath() const { return KSPathAt(path()); }
    /** The names in the folder, sorted. */
    std::vector<std::string> names() const { return namesIn(path()); }

    static QFFilePath* KSPathAt(const std::string& posixPath)
    {
        return QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
    }
};
