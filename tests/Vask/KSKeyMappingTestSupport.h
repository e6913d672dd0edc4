/*
 * Lets tests write a key-mapping stream the way any version of the class would, including values a
 * real mapping would never hold. KSKeyMappingImage holds the values, and KSKeyMappingImageWriter
 * encodes them under the class name KSKeyMapping in the field order used by the reader.
 * KSStreamOfKeyMappingImage archives a writer that holds a copy of the image. KSMakePhrase builds
 * the one-track arrangement the tests use as a phrase.
 */
#pragma once

#include "Common/Model/Arrangement/TRArrangement.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"

#include <cstdint>

/** What a key-mapping stream holds, value by value, and the class version it claims, so a test
 *  can write what older writers wrote and what no writer would. */
struct KSKeyMappingImage {
    /* Defaults to the current archive version, so a default image writes every field. */
    int32_t version = KSKeyMapping::kArchiveVersion;
    /* An object pointer rather than an arrangement, so a test can put an object of another class,
       such as a number, in the slot. */
    QFObject* arrangement = nullptr;
    int32_t key = 60;
    QFObject* program = nullptr;
    float volume = 1.0f;
    float panorama = 0.0f;
    double startTime = 0.0;
    QFObject* title = nullptr;
    double tempoRatio = 1.0;
    float quantizeRatio = 0.0f;
    float formantOffset = 0.0f;
    int32_t transposeOffset = 0;
    int32_t outputChannel = 0;
};

/** Archived under the class name "KSKeyMapping" with the values its version holds. */
class KSKeyMappingImageWriter : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "KSKeyMappingImageWriter", "QFObject", &QFMakeBare<KSKeyMappingImageWriter> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    /* Answers with KSKeyMapping's description, so the archive names that class and the reader
       decodes the writer's values as a mapping. Classes are registered first so the lookup by name
       succeeds. */
    QFClassDescription* getClassDescriptionForCoding() override
    {
        KSInstrument::registerClasses();
        return QFClassDescription::getClassDescriptionWithName(QFSTR("KSKeyMapping"));
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        QFObject::encodeWithCoder(coder);
        /* The version recorded for the class name decides which branches the reader takes. */
        coder->setVersionForClassname(QFSTR("KSKeyMapping"), image.version);
        coder->encodeObject(image.arrangement);
        coder->encodeInt(image.key);
        /* The program is written only as a reference, so an archive of the mapping alone holds no
           program. */
        coder->encodeObjectReference(image.program);
        coder->encodeFloat(image.volume);
        coder->encodeFloat(image.panorama);
        coder->encodeDouble(image.startTime);
        coder->encodeObject(image.title);
        /* The fields are appended in version order; the reader reads them in this same order. */
        if (image.version >= 1)
            coder->encodeDouble(image.tempoRatio);
        if (image.version >= 2) {
            coder->encodeFloat(image.quantizeRatio);
            coder->encodeFloat(image.formantOffset);
        }
        if (image.version >= 3)
            coder->encodeInt(image.transposeOffset);
        if (image.version >= 4)
            coder->encodeInt(image.outputChannel);
    }

    KSKeyMappingImage image;
};

inline QFData* KSStreamOfKeyMappingImage(const KSKeyMappingImage& image)
{
    auto* writer = QFAutorelease(QFNew<KSKeyMappingImageWriter>());
    writer->image = image;
    return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(writer);
}

/** A phrase of one track (autoreleased): play range 1 to 3 s, the play tempo given, and the
 *  transpose setting when it is not 0. */
inline TRArrangement* KSMakePhrase(double playTempo = 1.0, int32_t transpose = 0)
{
    auto* arrangement = QFAutorelease(QFNew<TRArrangement>());
    arrangement->createUndoManager();
    arrangement->appendNewTrack();
    arrangement->setPlayRangeTimes(1.0, 3.0, false);
    /* Tests compare the tempo ratio they read back against this play tempo, taken at tempo 120. */
    arrangement->_setArrPlayTempo(playTempo);
    /* The transpose is stored in the arrangement's settings under this key; 0 leaves the key
       absent. */
    if (transpose != 0)
        arrangement->getSettings()->setObjectForKey(QFNumber::createWithInt(transpose), QFSTR("KSArrangementUserInfoTransposeOffset"));
    return arrangement;
}
