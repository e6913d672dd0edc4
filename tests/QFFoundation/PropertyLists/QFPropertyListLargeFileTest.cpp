#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Keys looked up by scanning make reading quadratic. The time to read 40,000 keys is compared
// with the time the same reader takes for a list of the same keys and values, a file of the
// same size and elements without a dictionary to fill: found by hash, the dictionary takes at
// most two and a half times as long as the list; found by scanning, fifteen to two hundred
// and forty times as long, with or without the sanitizers. Both are timed on the same machine
// under the same load, so the bound holds on a slow or busy one.
constexpr double kMostDictionaryPerList = 6.0;
constexpr int32_t kKeys = 40000;

// The pairs of a large dictionary, in a dictionary or one after the other in a list, inside a
// list inside the root.
QFDictionary* manyKeys(bool asList)
{
    QFDictionary* large = QFAutorelease(QFNew<QFDictionary>());
    large->setIndexed(true);
    QFList* pairs = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < kKeys; i++) {
        QFString* key = QFString::createWithFormat("setting %d", i);
        QFObject* value = i % 2 ? static_cast<QFObject*>(QFNumber::createWithInt(i)) : key;
        large->setObjectForKey(value, key);
        pairs->addObject(key);
        pairs->addObject(value);
    }
    large->setIndexed(false);
    return QFDictionary::createWithObjectsAndKeys(QFList::createWithObjects(asList ? static_cast<QFObject*>(pairs) : large), QFSTR("nested"));
}

// The fastest of three reads in the thread's processor time, which load elsewhere does not
// stretch. Each read's
// objects go before the next, so every read finds the memory the first one had.
double secondsToRead(QFObject* (*read)(QFData*), QFData* data, QFObject** result)
{
    double fastest = 0;
    for (int32_t i = 0; i < 3; i++) {
        QFAutoreleasePoolScope pool;
        const double start = threadProcessorSeconds();
        QFObject* object = read(data);
        const double seconds = threadProcessorSeconds() - start;
        fastest = i == 0 ? seconds : std::min(fastest, seconds);
        if (i == 2)
            *result = QFRetain(object);
    }
    return fastest;
}

TEST(QFPropertyListLargeFile, DictionariesOfManyKeysReadInLinearTime)
{
    struct Form {
        const char* name;
        QFData* (QFDictionary::*write)();
        QFObject* (*read)(QFData*);
    };
    const Form forms[] = {
        { "XML", &QFDictionary::getXMLPropertyListData, [](QFData* data) -> QFObject* { return QFDictionary::createWithXMLPropertyListData(data); } },
        { "text", &QFDictionary::getTextPropertyListData, &QFPropertyListParser::parsePropertyListData },
    };
    QFDictionary* dictionary = manyKeys(false);
    QFDictionary* list = manyKeys(true);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        QFData* data = (dictionary->*form.write)();
        QFObject* back = nullptr;
        const double listSeconds = secondsToRead(form.read, (list->*form.write)(), &back);
        QFAutorelease(back);
        const double dictionarySeconds = secondsToRead(form.read, data, &back);
        EXPECT_LT(dictionarySeconds, kMostDictionaryPerList * listSeconds) << "the list read in " << listSeconds << " s, the dictionary in " << dictionarySeconds << " s";
        QFAutorelease(back);
        auto* dictionaryBack = dynamic_cast<QFDictionary*>(back);
        ASSERT_NE(dictionaryBack, nullptr);
        // Compared through the written form: comparing dictionaries looks every key up.
        EXPECT_EQ(stringOfBytes((dictionaryBack->*form.write)()), stringOfBytes(data));
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
