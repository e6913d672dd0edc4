/*
 * Describes channel formats for display and configuration: as lists of channel groups, each a
 * dictionary holding a name and a format, and as localized names. The lists for formats 1, 2, 4
 * and 6 are built once in function-local statics and never released. Every other format gets a new
 * autoreleased list of mono groups on each call.
 */
#include "QFAudio/Formats/QFAudioChannelFormat.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <initializer_list>
#include <utility>

namespace {

QFDictionary* createGroup(QFString* name, QFAudioChannelFormat format)
{
    // Keys are "name" and "channelFormat"; the format is boxed as an integer number.
    return QFDictionary::createWithObjectsAndKeys(name, QFSTR("name"), QFNumber::createWithInt(format), QFSTR("channelFormat"));
}

// A shared list, retained for the life of the process.
QFList* newSharedList(std::initializer_list<std::pair<const char*, QFAudioChannelFormat>> groups)
{
    QFList* list = QFNew<QFList>();
    for (const auto& [name, format] : groups)
        list->addObject(createGroup(QFString::createStaticWithConstCString(name), format));
    return list;
}

} // namespace

QFList* QFAudioChannelFormatDescriptions(QFAudioChannelFormat format)
{
    switch (format) {
    case QFAudioNoChannels:
        return nullptr;
    case QFAudioMono: {
        // The static is built on the first call; C++ guarantees that initialisation runs only
        // once, even across threads.
        static QFList* const mono = newSharedList({ { "Mono", QFAudioMono } });
        return mono;
    }
    case QFAudioStereo: {
        static QFList* const stereo = newSharedList({ { "Stereo", QFAudioStereo } });
        return stereo;
    }
    case QFAudioFrontRearStereo: {
        // Format 4 becomes two groups, each with format QFAudioStereo, not 4.
        static QFList* const pairs = newSharedList({ { "Stereo Front", QFAudioStereo }, { "Stereo Rear", QFAudioStereo } });
        return pairs;
    }
    case QFAudioSurround51: {
        static QFList* const surround = newSharedList({ { "Dolby51", QFAudioSurround51 } });
        return surround;
    }
    default:
        break;
    }
    // Bus codes and unlisted counts land here: for example, 0x103 gives "Mono 1" to "Mono 3",
    // while a negative count gives an empty list.
    QFList* list = QFAutorelease(QFNew<QFList>());
    const int32_t count = QFAudioGetChannelCount(format);
    for (int32_t i = 1; i <= count; i++)
        list->addObject(createGroup(QFString::createWithFormat("Mono %d", i), QFAudioMono));
    return list;
}

QFString* QFAudioGetChannelFormatName(QFAudioChannelFormat format)
{
    switch (format) {
    case QFAudioNoChannels:
        return nullptr;
    case QFAudioMono:
        return QFLocalizedString("Mono", "Audio");
    case QFAudioStereo:
        return QFLocalizedString("Stereo", "Audio");
    case QFAudioSurround51:
        return QFLocalizedString("Dolby 5.1", "Audio");
    case QFAudioChannelFormatBus:
        // Only the bare flag 0x100 matches this case; a bus with channels in its low byte falls to
        // the default.
        return QFString::createWithFormatString(QFLocalizedString("Bus (%i channels)", "Audio"), 0);
    default:
        return QFLocalizedString("Unknown channel format", "Audio");
    }
}
