// Program files: the state chunk as it is, so a file and a host's song hold the same bytes.
#include "Vask/KSInstrument.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

namespace {

// The path's POSIX form for the log messages, or "(null)" when there is no path or it has no POSIX
// form.
const char* nameOf(QFFilePath* path)
{
    QFString* posixPath = path ? path->getPosixPath() : nullptr;
    return posixPath ? posixPath->getCString() : "(null)";
}

} // namespace

bool KSInstrument::writeProgramFile(QFFilePath* path)
{
    if (!path)
        return false;
    // This is the same chunk a host saves, so a refused chunk that is being kept is written back
    // as it came.
    QFData* state = getParameterState();
    if (!state) {
        QFLog("KSInstrument: No program to write to %s", nameOf(path));
        return false;
    }
    if (!state->writeToFileAtomically(path, true)) {
        QFLog("KSInstrument: Cannot write the program file %s", nameOf(path));
        return false;
    }
    return true;
}

bool KSInstrument::readProgramFile(QFFilePath* path)
{
    // A null path fails here too and is logged as "(null)".
    QFData* state = path ? QFData::createWithContentsOfFile(path) : nullptr;
    if (!state) {
        QFLog("KSInstrument: Cannot read the program file %s", nameOf(path));
        return false;
    }
    // A chunk the instrument refuses returns false with program and parameters unchanged.
    return _takeParameterState(state);
}
