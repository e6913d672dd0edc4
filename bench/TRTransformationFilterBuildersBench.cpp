// Building a transformation filter for a target segment of 20 notes of 0.45 s at 441 Hz
// (168 rows each) from a model recording: the magnitude form reads both files at every period
// of every note; the complex form analyses the model's first note once and every target note.
// Items are notes.

#include "Common/Model/Filters/TRTransformationFilterBuilders.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kNotes = 20;
constexpr double kRate = 44100.0;
constexpr int32_t kFileFrames = static_cast<int32_t>((0.5 * kNotes + 1.0) * kRate);

QFFilePath* filterBenchPath(const std::string& posixPath)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
}

/** A mono float file of a 441 Hz tone whose harmonics fall off as 1 / k^power. */
void writeFilterBenchTone(const std::string& path, double power)
{
    QFAutoreleasePoolScope pool;
    QFSoundFile* file = QFSoundFile::createForWriting(filterBenchPath(path), QFSoundFileFormatWAVE, 1, kRate, 68);
    if (!file)
        return;
    std::vector<float> samples(kFileFrames);
    for (int32_t f = 0; f < kFileFrames; f++) {
        double value = 0.0;
        for (int32_t k = 1; k <= 12; k++)
            value += std::sin(2.0 * M_PI * 441.0 * k * f / kRate) / std::pow(k, power);
        samples[static_cast<size_t>(f)] = static_cast<float>(0.3 * value);
    }
    float* channels[1] = { samples.data() };
    file->appendSamples(channels, kFileFrames);
    file->close();
}

/** A detected wave over the file, periods of 100 samples, `notes` notes every half second. */
TRSourceWave* filterBenchWave(const std::string& path, int32_t notes)
{
    QFSoundFile* file = QFSoundFile::createForReading(filterBenchPath(path));
    if (!file)
        return nullptr;
    TRSourceWave* wave = QFNew<TRSourceWave>();
    wave->setSoundFile(file);
    wave->setDetected(true);
    wave->allocateFrameCurves();
    QFData* periods = wave->getPeriodCurve();
    periods->lockBytes();
    auto* values = static_cast<float*>(periods->bytes());
    for (int32_t i = 0; i < periods->getLength() / 4; i++)
        values[i] = 100.0f;
    periods->unlockBytes();
    for (int32_t i = 0; i < notes; i++) {
        const double start = 0.5 + 0.5 * i;
        TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start + 0.05, start + 0.45);
        wave->addNote(note);
        note->release();
    }
    return wave;
}

/** The target and model segments over two tones in a private folder, for the run. */
class FilterBenchSegments {
public:
    FilterBenchSegments()
    {
        char pattern[] = "/tmp/tr_filter_bench_XXXXXX";
        _folder = mkdtemp(pattern) ? pattern : "";
        if (_folder.empty())
            return;
        writeFilterBenchTone(_folder + "/target.wav", 1.0);
        writeFilterBenchTone(_folder + "/model.wav", 2.0);
        _targetWave = filterBenchWave(_folder + "/target.wav", kNotes);
        _modelWave = filterBenchWave(_folder + "/model.wav", 1);
        if (!_targetWave || !_modelWave)
            return;
        QFAutoreleasePoolScope pool;
        target = QFNew<TRWaveSegment>();
        model = QFNew<TRWaveSegment>();
        if (!target->initWithSourceWave(_targetWave, nullptr, nullptr) || !model->initWithSourceWave(_modelWave, nullptr, nullptr))
            return;
        // A segment's list does not retain its notes (each note holds its segment): the run does.
        _notes = QFNew<QFList>();
        _notes->addObjectsFromList(target->getNotes());
        _notes->addObjectsFromList(model->getNotes());
        ready = true;
    }
    ~FilterBenchSegments()
    {
        QFRelease(_notes);
        // Left to its wave alone, a segment is dropped by it and gives back its file client.
        QFRelease(target);
        QFRelease(model);
        QFRelease(_targetWave);
        QFRelease(_modelWave);
        if (!_folder.empty())
            std::filesystem::remove_all(_folder);
    }

    TRWaveSegment* target = nullptr;
    TRWaveSegment* model = nullptr;
    bool ready = false;

private:
    QFList* _notes = nullptr;
    std::string _folder;
    TRSourceWave* _targetWave = nullptr;
    TRSourceWave* _modelWave = nullptr;
};

template <void (*Build)(TRWaveSegment*, TRWaveSegment*)>
void BM_BuildFilterOver20Notes(benchmark::State& state)
{
    FilterBenchSegments segments;
    if (!segments.ready) {
        state.SkipWithError("no segments");
        return;
    }
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        Build(segments.model, segments.target);
        benchmark::DoNotOptimize(segments.target->getTransformationFilter());
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK_TEMPLATE(BM_BuildFilterOver20Notes, buildTransformationFilter)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BuildFilterOver20Notes, buildComplexTransformationFilter)->Unit(benchmark::kMillisecond);

} // namespace
