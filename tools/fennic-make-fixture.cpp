// Makes a soundbank and a program for trying the instrument end to end, with no detection run:
// a synthesized phrase (four plucked notes of 220 Hz by default, one every half second, 44.1 kHz,
// 16-bit mono) goes into a "fennic" soundbank with its Info.plist and its melody-definition file,
// whose periods and notes are the synthesis values. The program file ("fenp", the instrument's
// state chunk) plays that phrase on key 60 through the given play routine (5 or 4), transposed
// and at a tempo ratio. The same arguments give the same bytes.
//
//     fennic-make-fixture BANK.fennic PROGRAM.fenp [--routine 5|4] [--semitones N] [--tempo RATIO]
//                         [--notes COUNT] [--identifier ID] [--register CONFIG_HOME]
//
// The identifier (default "org.fennic.fixture") is the soundbank's and the one the program names;
// a program naming another identifier names a soundbank missing here.
//
// --register records the soundbank in the instrument's registry as the instrument itself does,
// in the preferences under the configuration folder CONFIG_HOME (what XDG_CONFIG_HOME names for
// the plug-in), so a plug-in started with that folder plays the program. Entries already there
// are kept.

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "Vask/KSApplication.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSPreferences.h"
#include "Vask/KSProgram.h"
#include "Vask/KSSoundbank.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

// Archive entries carry the time they were written; a fixed time makes the soundbank the same
// bytes on every run.
extern "C" time_t time(time_t* result)
{
    if (result)
        *result = 0;
    return 0;
}

namespace {

constexpr int32_t kRate = 44100;
constexpr double kFrequency = 220.0;
constexpr double kNoteSpacing = 0.5;
constexpr int32_t kMostNotes = 240;
constexpr const char* kPhrasePath = "/Phrases/Plucks.wav";

struct Options {
    std::string bank;
    std::string program;
    int32_t routine = 5;
    double semitones = 0.0;
    double tempo = 1.0;
    int32_t notes = 4;
    std::string identifier = "org.fennic.fixture";
    std::string configurationHome; // empty: the soundbank is not registered
};

int fail(const char* what)
{
    std::fprintf(stderr, "fennic-make-fixture: %s\n", what);
    return 1;
}

bool parseNumber(const char* text, double* value)
{
    const char* end = text + std::char_traits<char>::length(text);
    const auto [rest, error] = std::from_chars(text, end, *value);
    return error == std::errc() && rest == end && std::isfinite(*value);
}

bool parseOptions(int argc, char** argv, Options* options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0) {
            positional.push_back(argument);
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        double number = 0.0;
        if (argument == "--identifier")
            options->identifier = value;
        else if (argument == "--register" && *value)
            options->configurationHome = value;
        else if (!parseNumber(value, &number))
            return false;
        else if (argument == "--routine" && (number == 4.0 || number == 5.0))
            options->routine = static_cast<int32_t>(number);
        else if (argument == "--semitones" && std::fabs(number) <= 24.0)
            options->semitones = number;
        else if (argument == "--tempo" && number > 0.0 && number <= 16.0)
            options->tempo = number;
        else if (argument == "--notes" && number >= 1.0 && number <= kMostNotes && number == std::trunc(number))
            options->notes = static_cast<int32_t>(number);
        else
            return false;
    }
    if (positional.size() != 2 || options->identifier.empty())
        return false;
    options->bank = positional[0];
    options->program = positional[1];
    return true;
}

QFFilePath* pathAt(const std::string& posixPath)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
}

/** Seconds from the phrase's start to note i's onset. */
double onsetOf(int32_t i)
{
    return kNoteSpacing * i;
}

/** The plucks: a fundamental and two partials with a 2 ms attack and a decay to about 2 % by the next. */
double phraseSecondsOf(const Options& options)
{
    return options.notes * kNoteSpacing;
}

std::vector<int16_t> synthesizePhrase(const Options& options)
{
    std::vector<int16_t> samples(static_cast<size_t>(phraseSecondsOf(options) * kRate));
    for (size_t n = 0; n < samples.size(); n++) {
        const double t = static_cast<double>(n) / kRate;
        const double sinceOnset = std::fmod(t, kNoteSpacing);
        const double envelope = std::min(sinceOnset / 0.002, 1.0) * std::exp(-sinceOnset / 0.12);
        const double phase = 2.0 * std::numbers::pi * kFrequency * t;
        const double tone = std::sin(phase) + 0.4 * std::sin(2.0 * phase) + 0.2 * std::sin(3.0 * phase);
        samples[n] = static_cast<int16_t>(std::lround(14000.0 * envelope * tone / 1.6));
    }
    return samples;
}

bool writeWave(const std::string& path, const std::vector<int16_t>& samples)
{
    auto u32 = [](uint32_t v) {
        const char bytes[4] = { char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24) };
        return std::string(bytes, 4);
    };
    auto u16 = [](uint16_t v) { return std::string { char(v & 0xff), char(v >> 8) }; };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string bytes = "RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kRate) + u32(kRate * 2) + u16(2)
        + u16(16) + "data" + u32(dataBytes);
    for (int16_t sample : samples)
        bytes += u16(static_cast<uint16_t>(sample));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

void fillCurve(QFData* curve, float value)
{
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    for (int32_t i = 0; i < curve->getLength() / 4; i++)
        values[i] = value;
    curve->unlockBytes();
}

/** The wave of the sound file with the synthesis values as its analysis, its definition file written beside it. */
bool writeDefinition(const Options& options, QFFilePath* soundPath)
{
    QFSoundFile* file = QFSoundFile::createForReading(soundPath);
    if (!file)
        return false;
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSoundFile(file);
    wave->setSoundFilePath(soundPath);
    wave->setDetected(true);
    wave->allocateFrameCurves();
    fillCurve(wave->getPeriodCurve(), static_cast<float>(kRate / kFrequency));
    fillCurve(wave->getPitchWeightCurve(), 1.0f);
    wave->setMeanPitchFrequency(wave->makePitchCurve());
    const auto cents = static_cast<float>(1200.0 * std::log2(kFrequency / 8.1757989156));
    for (int32_t i = 0; i < options.notes; i++) {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(cents, onsetOf(i), onsetOf(i) + 0.01,
                                                                                          onsetOf(i) + kNoteSpacing));
        wave->addNote(note.get());
        note->setOrigScorePosition(wave->getTimeTrack(), 3072 * i, true);
    }
    // Straight time handles joined note to note, as a detection run leaves them.
    wave->setNoteTimeHandles(wave->getNotes(), 0.3, 0.2, 0.2, 0.1);
    const bool written = TRSourceWavePool::getDefaultPool()->writeDetectionFile(wave);
    TRSourceWavePool::getDefaultPool()->closeSourceWave(wave);
    return written;
}

/** The soundbank: Info.plist, the phrase and its definition, packed. */
bool writeSoundbank(const Options& options, const std::filesystem::path& work)
{
    const std::string info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "\t<key>identifier</key>\n\t<string>" + options.identifier + "</string>\n"
                             "\t<key>title</key>\n\t<string>Fennic Fixture</string>\n</dict>\n</plist>\n";
    const std::string infoPath = (work / "Info.plist").string();
    FILE* file = std::fopen(infoPath.c_str(), "wb");
    if (!file)
        return false;
    const bool infoWritten = std::fwrite(info.data(), 1, info.size(), file) == info.size();
    if (std::fclose(file) != 0 || !infoWritten)
        return false;
    const std::string soundPath = (work / "Plucks.wav").string();
    if (!writeWave(soundPath, synthesizePhrase(options)) || !writeDefinition(options, pathAt(soundPath)))
        return false;

    QFScopedRelease<QFFileArchive> editable(QFNew<QFFileArchive>());
    bool packed = false;
    QFGuard(
        [&] {
            editable->openForWritingWithFilePath(pathAt((work / "editable.fennic").string()));
            const std::string phrase = kPhrasePath;
            packed = pathAt(infoPath)->copyToPath(editable->getFilePathForPosixPath(QFSTR("/Info.plist")))
                && pathAt(soundPath)->copyToPath(editable->getFilePathForPosixPath(QFString::createWithCString(phrase.c_str())))
                && pathAt(soundPath + ".trd")->copyToPath(editable->getFilePathForPosixPath(QFString::createWithCString((phrase + ".trd").c_str())))
                && editable->writeCompactedToFilePath(pathAt(options.bank));
            editable->close();
        },
        [&](QFException*) { packed = false; });
    return packed;
}

/** The program whose key 60 plays the soundbank's phrase, as the instrument's state chunk. The
 *  archive is registered under the identifier as the soundbank's Info.plist gives it, as the
 *  plug-in registers it, so the chunk is the one the plug-in hands back for the program. */
QFData* makeProgramChunk(const Options& options, KSSoundbank* soundbank)
{
    QFFileArchive* bank = soundbank->getFileArchive();
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    pool->registerFileArchive(bank, soundbank->getIdentifier());
    TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, bank->getFilePathForPosixPath(QFSTR("/Phrases/Plucks.wav")));
    if (!wave)
        return nullptr;
    auto* phrase = QFAutorelease(QFNew<TRArrangement>());
    phrase->createUndoManager();
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->initWithSourceWave(wave, nullptr, nullptr);
    TRPlayAlgorithmParams* params = options.routine == 4 ? TRPlayAlgorithmParams::createPercussivePreset()
                                                         : TRPlayAlgorithmParams::createMelodicPreset();
    if (options.routine == 5)
        params->setPlayAlgorithm(1);
    segment->setPlayAlgorithmInheriting(params);
    TRMelody* melody = phrase->appendNewTrack()->getMelody();
    segment->placeInMelodyAtScorePosition(melody, nullptr, 0);
    // As a melody that takes a wave's detected notes: the reference is the wave's mean pitch.
    melody->setReferenceFrequency(wave->getMeanPitchFrequency());
    phrase->setPlayRangeTimes(0.0, phraseSecondsOf(options), false);

    auto* program = QFAutorelease(QFNew<KSProgram>());
    program->setName(QFSTR("Fixture"));
    program->setArrangementForKey(phrase, 60);
    KSKeyMapping* mapping = program->getKeyMapping(60);
    mapping->setPitchShift(static_cast<float>(options.semitones / 12.0));
    mapping->setTempoRatio(options.tempo);
    auto* writer = QFAutorelease(QFNew<KSInstrument>());
    writer->setProgram(program);
    return writer->getParameterState();
}

/** The soundbank added to the registry under the configuration folder and the registry saved. */
bool registerSoundbank(const Options& options)
{
    std::error_code error;
    const std::filesystem::path bank = std::filesystem::absolute(options.bank, error);
    if (error || setenv("XDG_CONFIG_HOME", options.configurationHome.c_str(), 1) != 0)
        return false;
    QFAutoreleasePoolScope pool;
    KSApplication* application = QFNew<KSApplication>();
    QFPreferences::setRegistryPath(application->getPreferencesRegistryPath());
    application->launchCreatePreferences();
    KSSoundbank* soundbank = KSSoundbank::createWithFilePath(pathAt(bank.string()));
    if (soundbank)
        application->addRegisteredSoundbank(soundbank);
    const bool saved = soundbank && KSPreferences::saveSoundbankRegistry();
    application->release();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QFAutoreleasePoolScope pool;
    QFThread::getCurrentThread()->setMainThread(true);
    Options options;
    if (!parseOptions(argc, argv, &options))
        return fail("usage: fennic-make-fixture BANK.fennic PROGRAM.fenp [--routine 5|4] [--semitones N] [--tempo RATIO] [--notes COUNT] "
                    "[--identifier ID] [--register CONFIG_HOME]");
    KSInstrument::registerClasses();
    TRSourceWavePool::getDefaultPool()->setInteractive(false);

    std::string pattern = (std::filesystem::temp_directory_path() / "fennic-fixture-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return fail("cannot make a working folder");
    const std::filesystem::path work = pattern;
    int result = 0;
    if (!writeSoundbank(options, work)) {
        result = fail("cannot write the soundbank");
    } else {
        KSSoundbank* bank = KSSoundbank::createWithFilePath(pathAt(options.bank));
        QFData* chunk = bank && bank->getFileArchive() && bank->getIdentifier() ? makeProgramChunk(options, bank) : nullptr;
        if (!chunk)
            result = fail("cannot make the program from the soundbank");
        else if (!chunk->writeToFileAtomically(pathAt(options.program), true))
            result = fail("cannot write the program file");
        else if (!options.configurationHome.empty() && !registerSoundbank(options))
            result = fail("cannot register the soundbank");
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return result;
}
