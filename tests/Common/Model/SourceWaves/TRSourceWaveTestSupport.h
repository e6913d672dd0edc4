#pragma once

// Fixtures of the source-wave tests: sound files that sox makes in a scratch folder, detected
// waves over them with curves and notes, and the pool emptied after each test.

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Application/QFApplication.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

inline QFFilePath* pathAt(const std::string& posixPath)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
}

/** What python3 printed for the script run with the arguments; empty when it could not run. */
inline std::string pythonOutput(const std::string& script, const std::string& folder, const std::vector<std::string>& arguments)
{
    const std::string scriptPath = folder + "/check.py";
    writeWholeFile(scriptPath, script);
    std::string command = "/usr/bin/python3 " + scriptPath;
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

/** Writes the values a test gives under the name and version of an archived class, so the
 *  archiver makes an archive of any older layout of it. The class must be registered. */
class TRTestWriter : public QFObject {
public:
    static TRTestWriter* create(const char* classname)
    {
        auto* writer = QFAutorelease(QFNew<TRTestWriter>());
        writer->classname = classname;
        return writer;
    }
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRTestWriter", "QFObject", &QFMakeBare<TRTestWriter> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    QFClassDescription* getClassDescriptionForCoding() override
    {
        return QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(classname));
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        coder->setVersionForClassname(QFString::createWithCString(classname), version);
        body(coder);
    }

    const char* classname = nullptr;
    int32_t version = 0;
    std::function<void(QFCoder*)> body;
};

/** Every alert the pool shows, with the button the test presses (0 unless told). */
struct TRAlertRecorder {
    std::vector<std::string> texts;
    std::vector<int32_t> answers;

    static int32_t answer(QFString*, QFString* text, QFString*, QFString*, QFString*, void* context)
    {
        auto* recorder = static_cast<TRAlertRecorder*>(context);
        recorder->texts.push_back(textOf(text));
        const size_t index = recorder->texts.size() - 1;
        return index < recorder->answers.size() ? recorder->answers[index] : 0;
    }
};

/**
 * A scratch folder for sound files and their definitions, an alert recorder standing in for
 * the user, and a pool that is interactive again and holds nothing once the test is over.
 */
class TRSourceWaveFileTest : public testing::Test {
protected:
    static constexpr double kRate = 44100.0;
    // The period of the fixtures' 441 Hz tones, in samples.
    static constexpr float kPeriod = 100.0f;

    void SetUp() override
    {
        QFApplication::setAlertPanelHook(&TRAlertRecorder::answer, &alerts);
        // Alerts go through the application object, which the hook then answers.
        if (!QFApplication::getApplication())
            application = QFNew<QFApplication>();
        // Archives name these classes before the process may have used them.
        QFScopedRelease<TRSourceWave>(QFNew<TRSourceWave>())->getClassDescription();
        QFScopedRelease<TRWaveSegment>(QFNew<TRWaveSegment>())->getClassDescription();
        QFScopedRelease<TRMelodyNote>(QFNew<TRMelodyNote>())->getClassDescription();
    }
    void TearDown() override
    {
        QFRelease(application);
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        TRSourceWavePool::getDefaultPool()->setInteractive(true);
        closeAllWaves();
        QFRelease(application);
        application = nullptr;
    }

    static void closeAllWaves()
    {
        TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
        while (pool->getOpenWaves()->getCount() > 0)
            pool->closeSourceWave(static_cast<TRSourceWave*>(pool->getOpenWaves()->getLastObject()));
    }

    /** A sound file that sox synthesises (after "sox -D -n -r RATE -c CHANNELS -b 16 FILE synth");
     *  its path. */
    std::string sox(const std::string& name, const std::string& synth, int32_t channels = 1)
    {
        const std::string path = folder / name;
        const std::string command =
            "sox -D -n -r 44100 -c " + std::to_string(channels) + " -b 16 '" + path + "' synth " + synth + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    /** A wave detected over the sound file at the path, not in the pool: every frame a period
     *  of 100 samples with full weight, and one note of 0.45 s at middle C every half second
     *  from 0.5 s on, anchored 0.05 s after its start, each a quarter note on the score. */
    TRSourceWave* detectedWave(QFFilePath* path, int32_t notes)
    {
        QFSoundFile* file = QFSoundFile::createForReading(path);
        EXPECT_NE(file, nullptr);
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSoundFile(file);
        wave->setSoundFilePath(path);
        wave->setDetected(true);
        wave->allocateFrameCurves();
        fill(wave->getPeriodCurve(), kPeriod);
        fill(wave->getPitchWeightCurve(), 1.0f);
        wave->makePitchCurve();
        for (int32_t i = 0; i < notes; i++) {
            const double start = 0.5 + 0.5 * i;
            QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start + 0.05, start + 0.45));
            wave->addNote(note.get());
            note->setOrigScorePosition(wave->getTimeTrack(), 3072 * (i + 1), true);
        }
        return wave;
    }

    static void fill(QFData* curve, float value)
    {
        curve->lockBytes();
        auto* values = static_cast<float*>(curve->bytes());
        for (int32_t i = 0; i < curve->getLength() / 4; i++)
            values[i] = value;
        curve->unlockBytes();
    }

    static std::vector<float> floatsOf(QFData* data)
    {
        std::vector<float> values(static_cast<size_t>(data ? data->getLength() / 4 : 0));
        if (!values.empty()) {
            data->lockBytes();
            std::memcpy(values.data(), data->bytes(), values.size() * sizeof(float));
            data->unlockBytes();
        }
        return values;
    }

    QFScratchFolder folder;
    TRAlertRecorder alerts;
    QFApplication* application = nullptr;
};
