// The positional archive of a bar time definition in all its versions.
#include "Common/Model/Time/TRBarTimeDefinition.h"

#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Archives are written at version 6; initWithCoder reads them and every older version by the
// version recorded for the class name.
constexpr int32_t kArchiveVersion = 6;

// Before version 4 the tempo and times were archived as floats and are widened here to doubles.
double decodeTimeValue(QFCoder* coder, int32_t version)
{
    return version >= 4 ? coder->decodeDouble() : static_cast<double>(coder->decodeFloat());
}

bool isPowerOfTwo(int32_t value)
{
    // Subtracting 1 clears the lowest set bit, so only a single bit leaves zero: 8 & 7 is 0, but 6
    // & 5 is 4. The sign test also rejects 0 and negative values.
    return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

void TRBarTimeDefinition::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRBarTimeDefinition"), kArchiveVersion);
    // The archive is positional, so these fields must stay in the order in which initWithCoder
    // reads them.
    coder->encodeObjectReference(_timeTrack);
    coder->encodeInt(_numerator);
    coder->encodeInt(_denominator);
    coder->encodeBool(_triplets);
    coder->encodeDouble(_tempo);
    coder->encodeDouble(_externalTime);
    coder->encodeDouble(_externalTimeAnchor);
    coder->encodeBool(_isNewDefinitionSequenceStart);
    coder->encodeObject(_individualBeats);
}

void TRBarTimeDefinition::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRBarTimeDefinition"));
    TRTimeTrack* timeTrack = nullptr;
    if (version >= 3)
        timeTrack = QFDecodeObjectOfClass<TRTimeTrack>(coder, "TRTimeTrack");
    const int32_t numerator = coder->decodeInt();
    const int32_t denominator = coder->decodeInt();
    // Fields that an older version lacks take their defaults: no triplets before version 5, anchor
    // 0 before 2, no sequence start before 3.
    const bool triplets = version >= 5 ? coder->decodeBool() : false;
    const double tempo = decodeTimeValue(coder, version);
    const double externalTime = decodeTimeValue(coder, version);
    const double anchor = version >= 2 ? decodeTimeValue(coder, version) : 0.0;
    const bool sequenceStart = version >= 3 ? coder->decodeBool() : false;
    QFStorage* beats = nullptr;
    if (version >= 6)
        beats = QFDecodeObjectOfClass<QFStorage>(coder, "QFStorage");
    // Every check comes before the first assignment, so a failed or refused archive leaves the
    // fields unchanged.
    if (coder->getError())
        return;
    if (numerator < 1 || !isPowerOfTwo(denominator)) {
        coder->recordFailure("A bar time definition holds the signature %d/%d.", numerator, denominator);
        return;
    }
    if (!std::isfinite(tempo) || tempo <= 0.0 || !std::isfinite(externalTime) || !std::isfinite(anchor)) {
        coder->recordFailure("A bar time definition holds a tempo or time that is not a positive finite number.");
        return;
    }
    if (!areValidIndividualBeats(beats)) {
        coder->recordFailure("A bar time definition holds individual beats that are not finite doubles.");
        return;
    }
    // The track reference is read and not kept: it is not retained, so an archive could make it
    // outlive its track. The track that holds the definition names itself when it wakes.
    (void)timeTrack;
    _numerator = numerator;
    _denominator = denominator;
    _triplets = triplets;
    _tempo = tempo;
    _externalTime = externalTime;
    _externalTimeAnchor = anchor;
    _isNewDefinitionSequenceStart = sequenceStart;
    if (version >= 6) {
        QFRelease(_individualBeats);
        _individualBeats = QFRetain(beats);
    }
    // The previous times are not archived and start equal to the decoded ones.
    _prevExternalTime = _externalTime;
    _prevExternalTimeAnchor = _externalTimeAnchor;
    // The cached values were derived from the old fields.
    invalidateCaches();
}
