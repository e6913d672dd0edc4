#pragma once

// Small fixtures of the tone-scale tests: the locale's tone titles, scales built from patterns,
// and tone-scale archives written value by value as older releases or other programs wrote them.

#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/QFTestSupport.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** The 21 note names the application registers, in the order the scale reads them. */
inline const std::vector<const char*> kEnglishToneTitles { "C",  "C#", "Db", "D", "D#", "Eb", "E",  "E#", "Fb", "F", "F#",
                                                           "Gb", "G",  "G#", "Ab", "A", "A#", "Bb", "B",  "B#", "Cb" };

/** Makes a locale of the language with these tone titles; the first locale made becomes current,
 *  and the tone titles are read once per process, so a test process keeps its first titles. */
inline void installToneTitles(const char* language, const std::vector<const char*>& titles)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (const char* title : titles)
        list->addObject(QFString::createWithCString(title));
    QFDictionary* definition = QFAutorelease(QFNew<QFDictionary>());
    definition->setObjectForKey(list, QFSTR("ToneTitles"));
    QFLocale* locale = QFNew<QFLocale>()->initWithLanguageAndDictionary(QFString::createWithCString(language), definition);
    QFLocale::setCurrentLocale(locale);
}

inline void installEnglishToneTitles()
{
    static const bool installed = [] {
        installToneTitles("English", kEnglishToneTitles);
        return true;
    }();
    (void)installed;
}

/** A new autoreleased 12-step scale whose scale and key use the steps marked '1'. */
inline WBToneScale* scaleWithSteps(const char* pattern)
{
    return WBToneScale::createWithNameAndScaleSteps(QFSTR("Test"), QFString::createWithCString(pattern));
}

inline std::vector<int32_t> usedKeySteps(WBToneScale* scale)
{
    std::vector<int32_t> steps;
    for (int32_t i = 0; i < scale->getNotesPerOctave(); i++) {
        if (scale->isKeyStepUsed(i))
            steps.push_back(i);
    }
    return steps;
}

inline std::vector<int32_t> usedScaleSteps(WBToneScale* scale)
{
    std::vector<int32_t> steps;
    for (int32_t i = 0; i < scale->getNotesPerOctave(); i++) {
        if (scale->isScaleStepUsed(i))
            steps.push_back(i);
    }
    return steps;
}

inline void registerToneScaleClass()
{
    QFScopedRelease<WBToneScale> scale(QFNew<WBToneScale>());
    scale->getClassDescription();
}

/** The values of one tone scale in its archive form, 12-step equal temperament, C major. */
struct WBToneScaleArchiveValues {
    int32_t version = 3;
    int32_t notesPerOctave = 12;
    std::vector<float> scaleCents { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 };
    std::vector<float> keyCents { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 };
    std::vector<uint8_t> scaleUsed { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };
    std::vector<uint8_t> keyUsed { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };
    int32_t scaleBase = 0;
    int32_t keyBase = 0;
    float tuning = 0.0f;
    bool isRelativeMinor = false;
    bool shouldChangeKeyNotes = true;
    int32_t definitionState = 0;
    /** The object numbers the scale names for its four arrays (2 .. 5 are the arrays). */
    std::array<int32_t, 4> arrayObjects { 2, 3, 4, 5 };
};

/** A tone-scale archive written as an archiver of the version wrote it: the scale (object 1),
 *  its four arrays (objects 2 to 5), no name and no superobject. */
inline QFData* toneScaleArchive(const WBToneScaleArchiveValues& v)
{
    auto writeArray = [](QFTypedStream* stream, const void* bytes, int32_t length, bool cents) {
        stream->writeInt(cents ? 2 : 0);
        if (cents)
            stream->writeInt(1);
        stream->writeInt(length);
        std::vector<unsigned char> stored(static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + length);
        // Cents are stored big-endian.
        for (int32_t i = 0; cents && std::endian::native == std::endian::little && i + 3 < length; i += 4) {
            std::swap(stored[size_t(i)], stored[size_t(i) + 3]);
            std::swap(stored[size_t(i) + 1], stored[size_t(i) + 2]);
        }
        stream->writeBytes(stored.data(), length);
    };
    return handWrittenArchive({ { "WBToneScale", v.version }, { "QFData", 0 } }, { 1, 2, 2, 2, 2 }, [&](QFTypedStream* stream) {
        for (int32_t object : v.arrayObjects)
            stream->writeInt(object);
        stream->writeInt(0); // no name
        stream->writeInt(v.notesPerOctave);
        stream->writeInt(v.scaleBase);
        stream->writeInt(v.keyBase);
        stream->writeFloat(v.tuning);
        writeFlags(stream, { v.isRelativeMinor, v.shouldChangeKeyNotes });
        if (v.version >= 2)
            stream->writeInt(v.definitionState);
        if (v.version >= 3)
            stream->writeInt(0); // no superobject
        writeArray(stream, v.scaleCents.data(), static_cast<int32_t>(v.scaleCents.size() * 4), true);
        writeArray(stream, v.keyCents.data(), static_cast<int32_t>(v.keyCents.size() * 4), true);
        writeArray(stream, v.scaleUsed.data(), static_cast<int32_t>(v.scaleUsed.size()), false);
        writeArray(stream, v.keyUsed.data(), static_cast<int32_t>(v.keyUsed.size()), false);
    });
}
