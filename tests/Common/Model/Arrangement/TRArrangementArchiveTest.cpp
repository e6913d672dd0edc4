// Arrangements in binary object archives: the current version round trip, every older layout,
// archives that would share an owner's objects, and the reading of an arrangement file.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerInsert.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "Common/Model/Playback/TRArrangementPlayer.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "TRArrangementTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

/** Writes itself in the layout of an older version, under the arrangement's class name. */
class TRLegacyArrangementWriter : public TRArrangement {
public:
    // Describes the writer under its own name with the arrangement as superclass and a bare
    // factory, so SetUp can register it like any other class; the archives it writes never carry
    // this name.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRLegacyArrangementWriter", "TRArrangement", &QFMakeBare<TRLegacyArrangementWriter> };
        static QFClassSlot slot;
        return slot.describe<TRArrangement>(kRecord, this);
    }
    // Encoding names the arrangement's class instead, so decoding builds a plain TRArrangement
    // from the older layout; the cases check that no writer comes back.
    QFClassDescription* getClassDescriptionForCoding() override
    {
        return QFClassDescription::getClassDescriptionWithName(QFSTR("TRArrangement"));
    }
    // Each older layout is chosen by version alone. For version 6: path none, then tracks, tone
    // scale and time track, tempo as float, no filler, pitch 1.5 and formant 0.75, no portamento,
    // position as float, range start 1.0 and end 3.0 as floats, a false flag, then mixer and
    // settings, and no trailing reference.
    void encodeWithCoder(QFCoder* coder) override
    {
        const int32_t v = version;
        QFModelObject::encodeWithCoder(coder);
        // The version is set for the arrangement's class name after the base part is written, so
        // the reader picks this layout for the arrangement's own fields.
        coder->setVersionForClassname(QFSTR("TRArrangement"), v);
        if (v > 8)
            coder->encodeObject(QFSTR("/songs/old.tra"));
        coder->encodeObject(getTracks());
        coder->encodeObject(getToneScale());
        coder->encodeObject(getTimeTrack());
        if (v >= 7)
            coder->encodeDouble(tempo);
        else
            coder->encodeFloat(static_cast<float>(tempo));
        // Layouts below 6 carry an extra float before pitch; the cases for versions 1 to 5 still
        // expect pitch 1.5, so the reader must step over this value.
        if (v < 6)
            coder->encodeFloat(99.0f);
        coder->encodeFloat(1.5f);
        coder->encodeFloat(0.75f);
        // Portamento exists from layout 8; below it the cases expect the reader's 0.03.
        if (v >= 8)
            coder->encodeFloat(0.2f);
        if (v >= 7)
            coder->encodeDouble(position);
        else
            coder->encodeFloat(static_cast<float>(position));
        // Range start is a double from 7, a float from 2 to 6 and absent in layout 1, where the
        // case expects 2.5, the position's value.
        if (v >= 7)
            coder->encodeDouble(1.0);
        else if (v >= 2)
            coder->encodeFloat(1.0f);
        if (v >= 7)
            coder->encodeDouble(3.0);
        else
            coder->encodeFloat(3.0f);
        coder->encodeBool(false);
        // The mixer appears from layout 4 and settings from 5, matching the mixer and settingsKept
        // columns of the cases.
        if (v > 3)
            coder->encodeObject(mixer);
        if (v > 4)
            coder->encodeObject(getSettings());
        if (v > 9)
            coder->encodeObjectReference(nullptr);
    }

    // Tempo 1.25 and position 2.5 are what every case expects back; a test may overwrite tempo
    // with a value that is not finite.
    int32_t version = 10;
    double tempo = 1.25;
    double position = 2.5;
    // Not retained here: each case keeps the mixer alive in its own scoped release while encoding.
    QFObject* mixer = nullptr;
};

class TRArrangementArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every class an arrangement archive names is registered before decoding.
        QFScopedRelease<TRArrangement> arrangement(QFNew<TRArrangement>());
        arrangement->getClassDescription();
        arrangement->appendNewTrack()->getClassDescription();
        QFScopedRelease<QFAudioMixerInsert> insert(QFNew<QFAudioMixerInsert>());
        insert->getClassDescription();
        QFScopedRelease<QFAudioMixerEqualizer> equalizer(QFNew<QFAudioMixerEqualizer>());
        equalizer->getClassDescription();
        QFScopedRelease<TRArrangementPlayer> player(QFNew<TRArrangementPlayer>());
        player->getClassDescription();
        // Registering the writer makes its factory known even though its archives only name the
        // arrangement.
        QFScopedRelease<TRLegacyArrangementWriter> writer(QFNew<TRLegacyArrangementWriter>());
        writer->getClassDescription();
    }

    // The unarchiver is kept in a member so a test can read its error after decoding answers null.
    TRArrangement* decode(QFData* data)
    {
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return dynamic_cast<TRArrangement*>(unarchiver->getRootObjectForData(data));
    }
    // The data is autoreleased, so it lives only until the surrounding pool drains.
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
    TRArrangement* roundTrip(TRArrangement* arrangement) { return decode(encode(arrangement)); }

    QFUnarchiver* unarchiver = nullptr;
};

} // namespace

// Beyond the plain values, decoding must rebuild every back link: track to arrangement, the
// track's and click processors' play params to the arrangement's, melody to track, time track and
// tone scale to the arrangement.
TEST_F(TRArrangementArchiveTest, TheCurrentVersionKeepsEveryFieldWithNullMixerAndMarkedTrack)
{
    QFScopedRelease<TRArrangement> original(makeArrangementWithUndo());
    QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
    original->_addTrack(track.get());
    original->_setArrPlayTempo(1.5);
    original->_setArrPitch(2.0f);
    original->_setArrFormant(0.5f);
    original->_setArrPortamentoTime(0.1f);
    original->_setArrCurrentPos(4.0);
    original->setPlayRangeTimes(1.0, 3.0, false);
    original->setLoopState(false);
    original->getSettings()->setObjectForKey(QFSTR("value"), QFSTR("key"));
    // The path is set for the encode only and cleared at once, yet the stored archive path checked
    // below must equal it, so it is the decode that stores what the archive carried.
    TRArrangement::setArchivePath(QFSTR("/songs/now.tra"));
    TRArrangement* copy = roundTrip(original.get());
    TRArrangement::setArchivePath(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getTrackCount(), 1);
    EXPECT_EQ(copy->getPlayTempo(), 1.5);
    EXPECT_EQ(copy->getPitch(), 2.0f);
    EXPECT_EQ(copy->getFormant(), 0.5f);
    EXPECT_EQ(copy->getPortamentoTime(), 0.1f);
    EXPECT_EQ(copy->getCurrentPosition(), 4.0);
    EXPECT_EQ(copy->getPlayRangeStartTime(), 1.0);
    EXPECT_EQ(copy->getPlayRangeEndTime(), 3.0);
    EXPECT_EQ(copy->getPlayRangeStartQuanta(), original->getPlayRangeStartQuanta());
    EXPECT_EQ(copy->getPlayRangeEndQuanta(), original->getPlayRangeEndQuanta());
    EXPECT_FALSE(copy->getLoopState());
    EXPECT_EQ(copy->getExistingMixer(), nullptr);
    EXPECT_EQ(copy->getMarkedTrack(), nullptr);
    EXPECT_TRUE(copy->getSettings()->getObjectForKey(QFSTR("key"))->isEqual(QFSTR("value")));
    EXPECT_STREQ(TRArrangement::getStoredArchivePath()->getCString(), "/songs/now.tra");
    TRTrack* decodedTrack = copy->getTrackAtIndex(0);
    EXPECT_EQ(decodedTrack->getArrangement(), copy);
    EXPECT_EQ(decodedTrack->getProcessor()->getPlayParams(), copy->getPlayParams());
    EXPECT_EQ(decodedTrack->getMelody()->getTrack(), decodedTrack);
    EXPECT_EQ(copy->getTimeTrack()->getArrangement(), copy);
    EXPECT_EQ(copy->getTimeTrack()->getClickProcessor()->getPlayParams(), copy->getPlayParams());
    EXPECT_EQ(copy->getToneScale()->getSuperobject(), copy);
}

// Marking a track makes the mixer exist after decoding; for two arrangement tracks the mixer is
// expected to hold three mixer tracks and one aux, and the second track's mixer track must output
// from that track's own processor.
TEST_F(TRArrangementArchiveTest, AMarkedTrackAndAMixerComeBack)
{
    QFScopedRelease<TRArrangement> original(makeArrangementWithUndo());
    original->appendNewTrack();
    TRTrack* marked = original->appendNewTrack();
    original->setMarkedTrack(marked);
    TRArrangement* copy = roundTrip(original.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getTrackCount(), 2);
    EXPECT_EQ(copy->getMarkedTrack(), copy->getTrackAtIndex(1));
    QFAudioMixer* mixer = copy->getExistingMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->getSuperobject(), copy);
    EXPECT_NE(dynamic_cast<TRArrangementPlayer*>(mixer->getFilePlayer()), nullptr);
    EXPECT_EQ(mixer->getTrackCount(), 3);
    EXPECT_EQ(mixer->getAuxCount(), 1);
    TRTrack* second = copy->getTrackAtIndex(1);
    EXPECT_EQ(second->getExistingMixerTrack()->getOutProcessor(), second->getProcessor());
    EXPECT_STREQ(second->getName()->getCString(), "Track 2");
}

// Each row is one older layout and the defaults the reader must fill for fields it lacks; version
// 1 has no range start, 8 adds portamento, 4 the mixer and 5 the settings.
TEST_F(TRArrangementArchiveTest, OlderLayoutsReadWithTheirDefaults)
{
    struct Case {
        int32_t version;
        double rangeStart;
        float portamento;
        bool mixer;
        bool settingsKept;
    };
    const Case cases[] {
        { 1, 2.5, 0.03f, false, false },
        { 3, 1.0, 0.03f, false, false },
        { 4, 1.0, 0.03f, true, false },
        { 5, 1.0, 0.03f, true, true },
        { 7, 1.0, 0.03f, true, true },
        { 8, 1.0, 0.2f, true, true },
        { 9, 1.0, 0.2f, true, true },
    };
    for (const Case& c : cases) {
        QFScopedRelease<TRLegacyArrangementWriter> writer(QFNew<TRLegacyArrangementWriter>());
        writer->version = c.version;
        writer->getSettings()->setObjectForKey(QFSTR("value"), QFSTR("key"));
        QFScopedRelease<QFAudioMixer> mixer(QFNew<QFAudioMixer>());
        writer->mixer = mixer.get();
        // The writer encodes itself under the arrangement's name, so the result must be a plain
        // arrangement.
        TRArrangement* copy = decode(encode(writer.get()));
        ASSERT_NE(copy, nullptr) << c.version;
        EXPECT_EQ(dynamic_cast<TRLegacyArrangementWriter*>(copy), nullptr);
        EXPECT_EQ(copy->getPlayTempo(), 1.25) << c.version;
        EXPECT_EQ(copy->getPitch(), 1.5f) << c.version;
        EXPECT_EQ(copy->getFormant(), 0.75f) << c.version;
        EXPECT_EQ(copy->getPortamentoTime(), c.portamento) << c.version;
        EXPECT_EQ(copy->getCurrentPosition(), 2.5) << c.version;
        EXPECT_EQ(copy->getPlayRangeStartTime(), c.rangeStart) << c.version;
        EXPECT_EQ(copy->getPlayRangeEndTime(), 3.0) << c.version;
        EXPECT_EQ(copy->getExistingMixer() != nullptr, c.mixer) << c.version;
        ASSERT_NE(copy->getSettings(), nullptr) << c.version;
        EXPECT_EQ(copy->getSettings()->getObjectForKey(QFSTR("key")) != nullptr, c.settingsKept) << c.version;
        EXPECT_EQ(copy->getTimeTrack()->getArrangement(), copy) << c.version;
    }
}

// Version 10 writes tempo as a double, so NaN reaches the reader unchanged; decoding must answer
// null and leave an error on the unarchiver.
TEST_F(TRArrangementArchiveTest, ValuesThatAreNotFiniteAreRefused)
{
    QFScopedRelease<TRLegacyArrangementWriter> writer(QFNew<TRLegacyArrangementWriter>());
    writer->tempo = std::nan("");
    EXPECT_EQ(decode(encode(writer.get())), nullptr);
    EXPECT_NE(unarchiver->getError(), nullptr);
}

// One track listed by two arrangements would have two owners; the reader must refuse the whole
// graph rather than hand one back.
TEST_F(TRArrangementArchiveTest, TwoArrangementsCannotShareATrack)
{
    QFScopedRelease<TRArrangement> first(QFNew<TRArrangement>());
    TRTrack* shared = first->appendNewTrack();
    QFScopedRelease<TRArrangement> second(QFNew<TRArrangement>());
    // The second list names the first's track, as a forged archive may.
    second->getTracks()->addObject(shared);
    QFScopedRelease<QFList> pair(QFList::newWithObjects(first.get(), second.get()));
    QFData* data = encode(pair.get());
    // Once the bytes exist the forged entry is removed, so the live second arrangement again holds
    // no track of the first's.
    second->getTracks()->removeAllObjects();
    QFUnarchiver* reader = QFAutorelease(QFNew<QFUnarchiver>());
    EXPECT_EQ(reader->getRootObjectForData(data), nullptr);
    EXPECT_NE(reader->getError(), nullptr);
}

// Reading writes a dictionary with the arrangement under the key DATA; after reading, the archive
// path must be cleared and the pool's interactive state restored, while the file being read still
// names the path.
TEST_F(TRArrangementArchiveTest, ReadingAFileRestoresTheReadingStateAndBuildsThePlayChains)
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    const bool interactive = pool->isInteractive();
    char folder[] = "/tmp/fennic-arrangement-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/song.tra";
    QFFilePath* filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    QFScopedRelease<TRArrangement> original(QFNew<TRArrangement>());
    original->appendNewTrack();
    QFScopedRelease<QFDictionary> objects(QFNew<QFDictionary>());
    objects->setObjectForKey(original.get(), QFSTR("DATA"));
    ASSERT_TRUE(QFAutorelease(QFNew<QFArchiver>())->writeObjectsToFile(objects.get(), filePath));

    TRArrangement* read = TRArrangement::readFromFile(filePath);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read->getUndoManager(), nullptr);
    EXPECT_EQ(read->getTrackCount(), 1);
    EXPECT_EQ(TRArrangement::getArchivePath(), nullptr);
    EXPECT_EQ(pool->isInteractive(), interactive);
    EXPECT_EQ(TRArrangement::getFileBeingRead(), filePath);

    // A file that begins like an archive but stops right after must answer null, with the same
    // state restored on this failing path.
    std::FILE* broken = std::fopen(path.c_str(), "wb");
    std::fputs("QFOA but nothing after", broken);
    std::fclose(broken);
    EXPECT_EQ(TRArrangement::readFromFile(filePath), nullptr);
    EXPECT_EQ(TRArrangement::getArchivePath(), nullptr);
    EXPECT_EQ(pool->isInteractive(), interactive);
    // The file and its folder are removed so repeated runs start from a fresh mkdtemp folder.
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace FENNIC_TEST_UNIT
