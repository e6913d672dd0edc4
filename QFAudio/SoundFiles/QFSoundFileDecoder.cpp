#include "QFAudio/SoundFiles/QFSoundFileDecoder.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Platform/QFProgressPanel.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFPipe.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"

#include <charconv>
#include <mutex>

namespace {

constexpr double kPollSeconds = 0.1;
// The figure is read from the first bytes only, once more than this much arrived.
constexpr int kFigureBytes = 3;
constexpr int kShortestReport = 5;

std::mutex decoderLock;
QFFilePath* decoderPath = nullptr; // retained

// Retained while the lock is held, so a path that another thread replaces meanwhile is not
// freed under its user; the caller releases it.
QFFilePath* retainDecoderPath()
{
    std::lock_guard guard(decoderLock);
    return QFRetain(decoderPath);
}

} // namespace

void QFSoundFileSetDecoderPath(QFFilePath* path)
{
    std::lock_guard guard(decoderLock);
    QFAssign(decoderPath, path);
}

QFFilePath* QFSoundFileGetDecoderPath()
{
    return QFAutorelease(retainDecoderPath());
}

bool QFSoundFileIsDecoderAvailable()
{
    QFScopedRelease<QFFilePath> path(retainDecoderPath());
    return path.get() && path->isFile();
}

float QFSoundFileDecodeProgressOfOutput(const char* bytes, int length)
{
    if (!bytes || length < kShortestReport)
        return -1.0f;
    // A decimal number in the first three bytes, after optional blanks and sign, as "%d" reads it.
    const char* p = bytes;
    const char* end = bytes + kFigureBytes;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-')
        ++p;
    int value = 0;
    const auto [last, error] = std::from_chars(p, end, value);
    if (error != std::errc() || last == p)
        return -1.0f;
    return static_cast<float>(value) / 100.0f;
}

bool QFSoundFileDecode(QFFilePath* source, QFFilePath* destination)
{
    QFScopedRelease<QFFilePath> program(retainDecoderPath());
    if (!program.get() || !source)
        return false;
    QFAutoreleasePoolScope pool;
    QFString* name = source->getLastPathComponent();
    QFProgressPanel* panel = QFProgressPanel::getDefaultPanel();
    panel->setTitle(QFLocalizedString("Decode", "QFSoundFile"));
    panel->setMessage(QFString::createWithFormatString(QFLocalizedString("Decoding %@", "QFSoundFile"), name ? name : QFSTR("")));
    panel->setProgress(0.0f);
    panel->setCancellable(false);
    panel->open();

    QFPipe* output = QFAutorelease(QFNew<QFPipe>());
    QFTask* decoder = QFAutorelease(QFNew<QFTask>());
    decoder->setExecutablePath(program.get());
    QFList* arguments = QFList::createWithObjects(source->getPosixPath());
    if (destination)
        arguments->addObject(destination->getPosixPath());
    decoder->setArguments(arguments);
    decoder->setStandardOutput(output);
    decoder->run();
    // Collected on the pipe's own thread, so a look never blocks on a silent decoder.
    output->startReaderThread(false);
    while (decoder->isRunning()) {
        if (QFData* received = output->readData()) {
            received->lockBytes();
            const float progress = QFSoundFileDecodeProgressOfOutput(static_cast<const char*>(received->bytes()), received->getLength());
            received->unlockBytes();
            if (progress >= 0.0f)
                panel->setProgress(progress);
        }
        QFThread::sleepForSeconds(kPollSeconds);
    }
    panel->close();
    return decoder->hasStarted() && decoder->getExitStatus() == 0;
}
