// Source waves in archives of every version since the first, as soundbanks hold them, and
// archives from outside that claim what a wave cannot be.
#include "TRSourceWaveTestSupport.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

/** A curve of the frames, each the value given for its index, archived big-endian. */
QFData* curveOf(int32_t frames, const std::function<float(int32_t)>& value)
{
    // Four bytes per frame hold one float. Marking the element size as a 32-bit float makes the
    // data swap value by value for its byte order. Writing goes through bytes() only between
    // lockBytes and unlockBytes.
    QFData* curve = QFData::createWithLength(frames * 4);
    curve->setByteSwapElementSize(QFSwapKindFloat32);
    curve->lockBytes();
    for (int32_t i = 0; i < frames; i++)
        static_cast<float*>(curve->bytes())[i] = value(i);
    curve->unlockBytes();
    return curve;
}

/** The values of a version-27 layout; tests change what they need. */
struct Layout27 {
    // Defaults that agree with each other and with the one-second file from SetUp. 44100 samples
    // at 44100 Hz give the duration of 1.0 s, and 441 frames in that second give the frame rate of
    // 441.
    int32_t sampleCount = 44100;
    double sampleRate = 44100.0;
    double duration = 1.0;
    double frameRate = 441.0;
    int32_t frameCount = 441;
    bool detected = true;
    QFObject* periods = nullptr;
    QFObject* weights = nullptr;
    QFObject* notes = nullptr;
    QFObject* separations = nullptr;
    float range[2] { 0.25f, 0.75f };
    // As the latest-layout test reads them back, values[0] (200) is the mean pitch frequency.
    // Values[1] to values[8] are the analysis statistics, so statistic 7 is 8. Values[9] (0.5) is
    // the separation strength limit and values[10] (0.25) is the mean peak level.
    float values[11] { 200.0f, 1, 2, 3, 4, 5, 6, 7, 8, 0.5f, 0.25f };
    float phaseCoherence = 0.9f;
    int32_t saveCount = 7;
};

// The order of the encode calls is the layout: the decoder reads the same slots in the same order,
// so moving or dropping one shifts every later value into the wrong field. The bare true flags are
// the ones the latest-layout test expects set, and the null objects are slots left empty.
void writeLayout27(QFCoder* c, const Layout27& l)
{
    c->encodeInt(l.sampleCount);
    c->encodeDouble(l.sampleRate);
    c->encodeDouble(l.duration);
    c->encodeDouble(l.frameRate);
    c->encodeInt(l.frameCount);
    c->encodeBool(l.detected);
    c->encodeObject(l.periods);
    c->encodeObject(nullptr);
    c->encodeObject(l.weights);
    c->encodeObject(l.notes);
    for (int32_t i = 0; i < 4; i++)
        c->encodeObject(nullptr); // tone scale, time track, both parameter sets: the wave's own stay
    c->encodeBool(true);
    c->encodeBool(true);
    c->encodeFloat(l.range[0]);
    c->encodeFloat(l.range[1]);
    c->encodeBool(true);
    c->encodeObject(l.separations);
    c->encodeObject(nullptr);
    c->encodeBool(true);
    for (float value : l.values)
        c->encodeFloat(value);
    c->encodeObject(nullptr);
    c->encodeBool(true);
    c->encodeFloat(l.phaseCoherence);
    c->encodeBool(true);
    c->encodeInt(l.saveCount);
}

class TRSourceWaveArchiveTest : public TRSourceWaveFileTest {
protected:
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        // One second of sine gives the file 44100 samples, the count that Layout27 and the version
        // layouts record. The pool's sample-count check therefore accepts every definition these
        // tests write.
        soundPath = pathAt(sox("take.wav", "1 sine 441"));
        writer = TRTestWriter::create("TRSourceWave");
        // 442 entries are the 441 frames plus one. Curves need frameCount + 1 entries: the failure
        // case with a 441-entry curve is refused as shorter than its frames.
        periods = curveOf(442, [](int32_t) { return kPeriod; });
        weights = curveOf(442, [](int32_t) { return 0.5f; });
    }

    /** The wave of the layout written as an old plain definition file and opened by the pool. */
    TRSourceWave* open(int32_t version, const std::function<void(QFCoder*)>& body)
    {
        // Version and body decide what the writer encodes. The archive goes beside the sound file
        // as take.wav.trd, the name the pool derives for take.wav, so openSourceWave finds and
        // reads it.
        writer->version = version;
        writer->body = body;
        EXPECT_TRUE(QFAutorelease(QFNew<QFArchiver>())->writeRootObjectToFile(writer, pathAt(folder / "take.wav.trd")));
        return pool->openSourceWave(nullptr, nullptr, soundPath);
    }

    /** The layout decoded while the sound file is being read; null with the reason in `failure`. */
    TRSourceWave* decode(const Layout27& layout, std::string* failure)
    {
        // Always written as version 27, so the body must follow Layout27's order.
        writer->version = 27;
        writer->body = [&](QFCoder* c) { writeLayout27(c, layout); };
        QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(writer);
        EXPECT_NE(data, nullptr);
        // A decoding wave opens its sound file from this path, since the layout holds none. With a
        // path to a missing file, decoding fails with "Cannot open Sound File". Clearing it
        // afterwards keeps a later read from seeing this path.
        TRSourceWave::setCurrentReadingPath(soundPath);
        auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        auto* wave = dynamic_cast<TRSourceWave*>(unarchiver->getRootObjectForData(data));
        TRSourceWave::setCurrentReadingPath(nullptr);
        // The unarchiver keeps the reason a root object came back null. An empty failure string
        // means no error or no reason was given.
        auto* error = dynamic_cast<QFException*>(unarchiver->getError());
        *failure = error && error->getReason() ? error->getReason()->getCString() : "";
        return wave;
    }

    // One pool is shared by every test here. Waves it opens stay open until closed, which is why
    // looping tests call closeAllWaves.
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    QFFilePath* soundPath = nullptr;
    TRTestWriter* writer = nullptr;
    QFData* periods = nullptr;
    QFData* weights = nullptr;
};

} // namespace

TEST_F(TRSourceWaveArchiveTest, VersionOneHeldTheSampleCountAloneAtTheRateOfItsDay)
{
    TRSourceWave* wave = open(1, [&](QFCoder* c) {
        c->encodeObject(nullptr); // the sound file's path
        c->encodeInt(44100);
        c->encodeInt(99);       // dropped
        c->encodeFloat(99.0f);  // dropped
        c->encodeInt(441);
        c->encodeBool(true);
        c->encodeObject(periods);
        c->encodeObject(nullptr);
        c->encodeObject(weights);
        for (int32_t i = 0; i < 6; i++)
            c->encodeObject(nullptr); // old pitch states, voiced flags, two dropped, notes, tone scale
    });
    // Version 1 stores no rate, so the wave takes 44100 Hz. The duration follows as 44100 / 44100
    // = 1.0 s, and 441 frames over that second give a frame rate of 441.
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getSampleRate(), 44100.0);
    EXPECT_EQ(wave->getDuration(), 1.0);
    EXPECT_EQ(wave->getFrameRate(), 441.0);
    EXPECT_EQ(wave->getArchiveVersion(), 1);
    EXPECT_FALSE(wave->isLatestFormat());
    // Every layout older than the latest is marked for saving, so the next save rewrites it in the
    // current form.
    EXPECT_TRUE(wave->needsSaving());
    // The archive's path slot was null, so the path comes from the file the pool was reading.
    EXPECT_TRUE(wave->getSoundFilePath()->isEqual(soundPath)) << "found at the path being read";
    TRDetectSoundfileParameters* parameters = wave->getDetectSoundfileParameters();
    EXPECT_EQ(parameters->notesHaveTonalMeaning(), TRDetectSoundfileParameters::kYes);
    EXPECT_EQ(parameters->getNoteSeparationMode(), 0);
    EXPECT_FLOAT_EQ(parameters->getPitchDetectionSensitivity(), 0.4f);
    EXPECT_FALSE(parameters->needsChecking()) << "a detected wave";
    EXPECT_EQ(wave->getPlayAlgorithmParams()->getPlayRoutineIndex(), TRPlayAlgorithmParams::createMelodicPreset()->getPlayRoutineIndex());
    EXPECT_NEAR(wave->getMeanPitchFrequency(), 441.0f, 0.01f) << "from the periods and weights";
    EXPECT_NEAR(floatsOf(wave->getPitchCurve())[7], 1731.234049 * std::log(441.0 * 0.122312206), 0.01);
}

TEST_F(TRSourceWaveArchiveTest, VersionElevenWithoutTonalMeaningGetsPercussiveParametersAndWeightsFromItsPitchStates)
{
    // The pitch states are 0 for frames 0 to 9 and 0.8 after. The voiced flags are cleared only
    // for frames 10 to 19. Traced through the checks below: frame 0 (state 0, voiced) gets 0.5,
    // frame 15 (state 0.8, unvoiced) gets -0.5, and frame 25 (state 0.8, voiced) gets 0.5. The
    // flag alone decides the sign, and the magnitude is that of the weights curve.
    QFData* states = curveOf(442, [](int32_t i) { return i < 10 ? 0.0f : 0.8f; });
    QFData* voiced = QFData::createWithLength(442);
    voiced->lockBytes();
    for (int32_t i = 0; i < 442; i++)
        static_cast<uint8_t*>(voiced->bytes())[i] = i >= 10 && i < 20 ? 0 : 1;
    voiced->unlockBytes();
    TRSourceWave* wave = open(11, [&](QFCoder* c) {
        c->encodeInt(44100);
        c->encodeDouble(44100.0);
        c->encodeDouble(1.0);
        c->encodeDouble(441.0);
        c->encodeInt(441);
        c->encodeBool(true);
        c->encodeBool(true); // needs checking
        c->encodeObject(periods);
        c->encodeObject(nullptr);
        c->encodeObject(weights);
        c->encodeObject(states);
        c->encodeObject(voiced);
        for (int32_t i = 0; i < 5; i++)
            c->encodeObject(nullptr); // two dropped, notes, tone scale, time track
        // Without tonal meaning the wave gets the percussive preset's parameters. That means
        // separation mode 1, sensitivity and peak limit 1.0, and an event-based play algorithm;
        // the needs-checking flag written above is kept.
        c->encodeBool(false);         // tonal
        for (int32_t i = 0; i < 3; i++)
            c->encodeObject(nullptr);
        c->encodeBool(true); // dropped
    });
    ASSERT_NE(wave, nullptr);
    TRDetectSoundfileParameters* parameters = wave->getDetectSoundfileParameters();
    EXPECT_EQ(parameters->notesHaveTonalMeaning(), TRDetectSoundfileParameters::kNo);
    EXPECT_EQ(parameters->wantsEventBasedPlayAlgorithm(), TRDetectSoundfileParameters::kYes);
    EXPECT_EQ(parameters->getNoteSeparationMode(), 1);
    EXPECT_FLOAT_EQ(parameters->getPitchDetectionSensitivity(), 1.0f);
    EXPECT_FLOAT_EQ(parameters->getSeparationPeakLimit(), 1.0f);
    EXPECT_TRUE(parameters->needsChecking());
    EXPECT_EQ(wave->getPlayAlgorithmParams()->getPlayRoutineIndex(),
              TRPlayAlgorithmParams::createPercussivePreset()->getPlayRoutineIndex());
    const std::vector<float> weightValues = floatsOf(wave->getPitchWeightCurve());
    EXPECT_EQ(weightValues[0], 0.5f) << "a set voiced flag makes a state of 0 a frame with pitch";
    EXPECT_EQ(weightValues[15], -0.5f) << "a cleared one makes a frame without pitch";
    EXPECT_EQ(weightValues[25], 0.5f);
}

TEST_F(TRSourceWaveArchiveTest, DefinitionsBelowVersionElevenGetTheStandardTimeHandles)
{
    // The same notes are written under version 10 and version 11. Only the older one has its time
    // handles replaced.
    for (const int32_t version : { 10, 11 }) {
        QFList* notes = QFAutorelease(QFNew<QFList>());
        for (const double start : { 0.1, 0.6 }) {
            // The notes start 0.1 s and 0.6 s into the wave, each lasting 0.5 s.
            QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, start + 0.5));
            notes->addObject(note.get());
        }
        TRSourceWave* wave = open(version, [&](QFCoder* c) {
            c->encodeInt(44100);
            c->encodeDouble(44100.0);
            c->encodeDouble(1.0);
            c->encodeDouble(441.0);
            c->encodeInt(441);
            c->encodeBool(true);
            c->encodeBool(false); // needs checking
            c->encodeObject(periods);
            c->encodeObject(nullptr);
            c->encodeObject(weights);
            for (int32_t i = 0; i < 4; i++)
                c->encodeObject(nullptr); // pitch states, voiced flags, two dropped
            c->encodeObject(notes);
            c->encodeObject(nullptr); // tone scale
            c->encodeObject(nullptr); // time track
            c->encodeBool(true);      // tonal
            for (int32_t i = 0; i < 3; i++)
                c->encodeObject(nullptr);
            c->encodeBool(true); // dropped
        });
        ASSERT_NE(wave, nullptr) << version;
        ASSERT_EQ(wave->getNotes()->getCount(), 2) << version;
        auto* first = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(0));
        const double anchor = first->getTimeAnchorInSourceWave();
        const double next = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(1))->getTimeAnchorInSourceWave();
        WBBezierSegment* segment = first->getTimeHandle()->getBezierSegment();
        if (version == 10) {
            // Forward 0.3 of the note up to 0.2 s, backward 0.2 of it up to 0.1 s, ending at the next anchor.
            EXPECT_NEAR(segment->getStartControlPoint().x, anchor + std::min(0.2, (next - anchor) * 0.3), 1e-9);
            EXPECT_NEAR(segment->getEndControlPoint().x, next - std::min(0.1, (next - anchor) * 0.2), 1e-9);
            EXPECT_NEAR(segment->getEndPoint().x, next, 1e-9);
            EXPECT_FLOAT_EQ(first->getTimeHandleStartControlRatio(), 0.3f);
            EXPECT_FLOAT_EQ(first->getTimeHandleEndControlRatio(), 0.2f);
        } else {
            // An end point more than 50 s past the anchor can only be the handle stored with the
            // note, not one computed from the anchors.
            EXPECT_GT(segment->getEndPoint().x, anchor + 50.0) << "the handle as it was written";
        }
        // The pool hands back an open wave for its path, so without closing, the version-11 pass
        // would get the version-10 wave instead of reading its own file.
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveArchiveTest, AWaveReadUnderAnOldPathAndFoundAtTheNewOneIsOpenUnderBoth)
{
    // A path where no file exists, as written into the version-7 archive.
    QFFilePath* oldPath = pathAt("/gone/Takes/take.wav");
    TRSourceWave* wave = open(7, [&](QFCoder* c) {
        c->encodeObject(oldPath);
        c->encodeInt(44100);
        c->encodeDouble(44100.0);
        c->encodeDouble(1.0);
        c->encodeDouble(441.0);
        c->encodeInt(441);
        c->encodeBool(true);
        c->encodeObject(periods);
        c->encodeObject(nullptr);
        c->encodeObject(weights);
        for (int32_t i = 0; i < 7; i++)
            c->encodeObject(nullptr); // old states, voiced flags, two dropped, notes, tone scale, time track
        c->encodeBool(true);          // tonal
        c->encodeObject(nullptr);
        c->encodeObject(nullptr);
        c->encodeBool(true); // dropped
    });
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->getSoundFilePath()->isEqual(soundPath));
    // The pool opened the wave at the file it found and also records it under the path the archive
    // named.
    EXPECT_EQ(pool->getOpenSourceWave(soundPath), wave);
    EXPECT_EQ(pool->getOpenSourceWave(oldPath), wave);
    pool->closeSourceWave(wave);
    EXPECT_EQ(pool->getOpenSourceWave(oldPath), nullptr) << "the alias goes with the wave";
}

TEST_F(TRSourceWaveArchiveTest, TheLatestLayoutReadsEveryValue)
{
    Layout27 layout;
    layout.periods = periods;
    layout.weights = weights;
    // A list holding one separation at 0.5 s, strength 2 and kind 1.
    QFList* separations = QFList::createWithObjects(TRRawNoteSeparation::createWithTimeStrengthAndKind(0.5, 2.0f, 1));
    layout.separations = separations;
    std::string failure;
    TRSourceWave* wave = decode(layout, &failure);
    ASSERT_NE(wave, nullptr) << failure;
    // All of these come from the layout's values and flags. The defaults set range, the values
    // array and the six flags.
    EXPECT_TRUE(wave->exceedsFullScale());
    EXPECT_TRUE(wave->isFullScaleChecked());
    EXPECT_EQ(wave->getRangeStart(), 0.25f);
    EXPECT_EQ(wave->getRangeEnd(), 0.75f);
    EXPECT_TRUE(wave->getRangeFlag());
    EXPECT_TRUE(wave->isPercussive());
    EXPECT_TRUE(wave->isPolyphonic());
    EXPECT_EQ(wave->getMeanPitchFrequency(), 200.0f) << "kept from version 24 on";
    EXPECT_EQ(wave->getAnalysisStatistics()[7], 8.0f);
    EXPECT_EQ(wave->getSeparationStrengthLimit(), 0.5f);
    EXPECT_EQ(wave->getMeanPeakLevel(), 0.25f);
    EXPECT_TRUE(wave->isLevelCurveValid());
    EXPECT_EQ(wave->getPhaseCoherence(), 0.9f);
    EXPECT_EQ(wave->getSaveCount(), 7);
    EXPECT_EQ(wave->getMelodicSeparations()->getCount(), 1);
    EXPECT_NE(wave->getMelodicSeparations(), separations) << "the wave keeps a list of its own";
    // A latest-version definition read back is not marked for saving.
    EXPECT_FALSE(wave->needsSaving());
    // A wave decoded straight from data is in the pool, though openSourceWave never ran.
    EXPECT_EQ(pool->getOpenSourceWave(soundPath), wave);
}

TEST_F(TRSourceWaveArchiveTest, ADecodedWaveThatCannotBeWhatItClaimsIsTheUnarchiversErrorAndStaysOutOfThePool)
{
    struct Case {
        const char* what;
        std::function<void(Layout27&)> change;
        const char* reason;
    };
    // A curve one entry short: 441 entries for 441 frames, which need 442.
    QFData* shortCurve = curveOf(441, [](int32_t) { return kPeriod; });
    // A four-byte data object inside a list. As a curve slot it is the wrong class, where QFData
    // is needed. As the notes it is an element that is not a TRMelodyNote.
    QFData* notANoteList = QFData::createWithLength(4);
    QFList* listOfData = QFList::createWithObjects(notANoteList);
    const Case cases[] {
        { "negative frame count", [](Layout27& l) { l.frameCount = -1; }, "negative sample or frame count" },
        { "negative sample count", [](Layout27& l) { l.sampleCount = -5; }, "negative sample or frame count" },
        { "curve shorter than the frames", [&](Layout27& l) { l.periods = shortCurve; }, "curves shorter than its frames" },
        { "weights missing", [](Layout27& l) { l.weights = nullptr; }, "curves shorter than its frames" },
        { "rate not a number", [](Layout27& l) { l.sampleRate = std::numeric_limits<double>::quiet_NaN(); }, "rate or duration" },
        { "no duration", [](Layout27& l) { l.duration = 0.0; }, "rate or duration" },
        { "infinite frame rate", [](Layout27& l) { l.frameRate = std::numeric_limits<double>::infinity(); }, "rate or duration" },
        { "a list where a curve goes", [&](Layout27& l) { l.periods = listOfData; }, "QFData" },
        { "notes of another class", [&](Layout27& l) { l.notes = listOfData; }, "A list of TRMelodyNote holds another object" },
        { "a value not a number", [](Layout27& l) { l.values[3] = std::numeric_limits<float>::infinity(); }, "not a finite number" },
    };
    for (const Case& c : cases) {
        // A fresh layout with valid curves for each case, so only that case's change can cause the
        // refusal.
        Layout27 layout;
        layout.periods = periods;
        layout.weights = weights;
        c.change(layout);
        std::string failure;
        EXPECT_EQ(decode(layout, &failure), nullptr) << c.what;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << c.what << ": " << failure;
        // A refused decode leaves nothing open in the pool.
        EXPECT_EQ(pool->getOpenWaves()->getCount(), 0) << c.what;
    }
}

TEST_F(TRSourceWaveArchiveTest, ASampleCountThatDiffersIsAcceptedOnlyAsTheOneOlderDefinitionsRecorded)
{
    // sox's WAVE header is 44 bytes: 22 frames of 16-bit mono, which older definitions did not count.
    struct Case {
        int32_t stored;
        bool accepted;
    };
    // Refusing the redetection the pool offers for a definition that does not fit keeps the file closed.
    alerts.answers.assign(3, 1);
    // The file has 44100 samples. Older definitions counted the 44-byte header as 22 more 16-bit
    // samples, recording 44100 - 22 = 44078, which is accepted. 44079 is off by one from that, so
    // it is refused, and 44100 matches exactly.
    for (const Case c : { Case { 44100 - 22, true }, Case { 44100 - 21, false }, Case { 44100, true } }) {
        TRSourceWave* written = detectedWave(soundPath, 1);
        written->setSampleCountAndRate(c.stored, 44100.0);
        // Allocating after setting the count sizes the curves to the stored sample count, so the
        // written definition is consistent in itself and only the count differs from the file.
        written->allocateFrameCurves();
        fill(written->getPeriodCurve(), kPeriod);
        fill(written->getPitchWeightCurve(), 1.0f);
        ASSERT_TRUE(pool->writeDetectionFile(written));
        std::string log = capturedLog([&] { EXPECT_EQ(pool->openSourceWave(nullptr, nullptr, soundPath) != nullptr, c.accepted) << c.stored; });
        if (c.stored != 44100) {
            EXPECT_NE(log.find("sample count trd: " + std::to_string(c.stored) + "   actual: 44100"), std::string::npos) << log;
        }
        if (!c.accepted) {
            EXPECT_NE(log.find("does not fit the corresponding sound file take.wav."), std::string::npos) << log;
        }
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveArchiveTest, AnUndetectedWaveIsDetectedAndAMissingSoundFileOpensNothing)
{
    Layout27 layout;
    // Periods and weights stay null: an undetected wave carries no curves to check. Decoding it
    // runs detection on the sound file.
    layout.detected = false;
    std::string failure;
    TRSourceWave* detected = decode(layout, &failure);
    ASSERT_NE(detected, nullptr) << failure;
    EXPECT_TRUE(detected->isDetected());
    EXPECT_GT(detected->getNotes()->getCount(), 0);
    EXPECT_TRUE(pool->getDetectionFilePath(soundPath)->isFile()) << "the detection wrote its definition";
    closeAllWaves();

    layout.detected = true;
    // Writer's version is still 27 from the decode above, so this body matches it.
    layout.periods = periods;
    layout.weights = weights;
    writer->body = [&](QFCoder* c) { writeLayout27(c, layout); };
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(writer);
    // A path where no sound file exists, so the decoding wave cannot open its sound file.
    TRSourceWave::setCurrentReadingPath(pathAt(folder / "elsewhere.wav"));
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    EXPECT_EQ(unarchiver->getRootObjectForData(data), nullptr);
    TRSourceWave::setCurrentReadingPath(nullptr);
    auto* error = dynamic_cast<QFException*>(unarchiver->getError());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(textOf(error->getReason()), "Cannot open Sound File");
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
