#include "QFFoundation/Files/QFFilePath.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <vector>

// Copying and moving between paths of different kinds (the disk and the inside of an archive),
// through the files the paths open. Same-kind moves and copies are each kind's own business.

namespace {

bool copyFile(QFFilePath* source, QFFilePath* destination)
{
    QFFile* input = source->createFileForReading();
    QFData* data = input ? input->readDataToEnd() : nullptr;
    if (input)
        input->close();
    if (!data)
        return false;
    if (destination->isOnDisk())
        return data->writeToFileAtomically(destination, true);
    QFFile* output = destination->createFileForWriting();
    // A file written only in part is dropped, not closed: closing would store it.
    return output && output->writeData(data) && output->close();
}

} // namespace

bool QFFilePath::_copyAcross(QFFilePath* target)
{
    // A list of steps instead of recursion: an archive's folders may nest deeper than the stack
    // would take.
    struct Step {
        QFFilePath* source;
        QFFilePath* target;
    };
    std::vector<Step> steps { { this, target } };
    while (!steps.empty()) {
        Step step = steps.back();
        steps.pop_back();
        QFString* name = step.source->getLastPathComponent();
        if (step.source->isFile()) {
            QFFilePath* destination = step.target->isDirectory() && name ? step.target->getPathToFileWithName(name) : step.target;
            if (!destination || !copyFile(step.source, destination))
                return false;
            continue;
        }
        if (!step.source->isDirectory() || !step.target->isDirectory() || !name)
            return false;
        // A linked folder lies elsewhere, maybe around this one.
        if (step.source->isOnDisk() && step.source->_isLink())
            continue;
        QFFilePath* destination = step.target->getPathToFileWithName(name);
        if (!destination || destination->isFile())
            return false;
        if (!destination->isDirectory() && !destination->createDirectory())
            return false;
        QFList* content = step.source->getDirectoryContent();
        for (int32_t i = content ? content->getCount() - 1 : -1; i >= 0; i--)
            steps.push_back({ static_cast<QFFilePath*>(content->getObjectAtIndex(i)), destination });
    }
    return true;
}

bool QFFilePath::_moveAcross(QFFilePath* target)
{
    bool wasFile = isFile();
    if (!_copyAcross(target))
        return false;
    return wasFile ? deleteFile() : deleteDirectoryContent() && deleteDirectory();
}
