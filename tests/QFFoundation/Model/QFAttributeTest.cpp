/*
 * Checks QFAttribute: what it keeps from construction, what a copy takes, which references it
 * holds and gives up on release, how its _edit methods and by-name invocation change it, and how
 * it joins a QFClassDescription. Retain counts are read directly, so each QFNew in a test is
 * balanced by a release. The last test also covers QFRelationship and QFAttributeType, checking
 * that a by-name call without a selector or without arguments raises an assertion naming what is
 * missing.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Formatters/QFFormatter.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// A null string becomes "(null)", so a missing value fails the check readably instead of a
// std::string being built from a null pointer.
std::string str(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

} // namespace

TEST(QFAttribute, KeepsItsKeyTypeAndFormatter)
{
    QFAttributeType* integer = QFAttributeType::getTypeForCTypeCharacter('i');
    auto* formatter = QFNew<QFFormatter>();
    QFAttribute* pitch = QFAttribute::createWithKeyTypeAndFormatter(QFSTR("pitch"), integer, formatter);
    EXPECT_EQ(str(pitch->getKey()), "pitch");
    // getName answers the very key object; the comparison is by pointer.
    EXPECT_EQ(pitch->getName(), pitch->getKey());
    EXPECT_EQ(pitch->getType(), integer);
    EXPECT_EQ(pitch->getDefaultFormatter(), formatter);
    // One reference comes from QFNew and one is held by the attribute.
    EXPECT_EQ(formatter->getRetainCount(), 2);
    EXPECT_FALSE(pitch->isTransient());
    EXPECT_EQ(pitch->getOwnerClassDescription(), nullptr);
    // The two-argument factory leaves the formatter null.
    EXPECT_EQ(QFAttribute::createWithKeyAndType(QFSTR("gain"), integer)->getDefaultFormatter(), nullptr);
    formatter->release();
}

TEST(QFAttribute, ACopyTakesKeyTypeFormatterAndTransience)
{
    auto* formatter = QFNew<QFFormatter>();
    QFAttribute* original = QFAttribute::createWithKeyTypeAndFormatter(QFSTR("cache"), QFAttributeType::getTypeForCTypeCharacter('d'), formatter);
    original->setIsTransient(true);
    // Potential values are set on the original only to show that the copy does not take them.
    original->setPotentialValues(QFList::createWithObjects(QFSTR("a")));
    QFAttribute* copy = QFAttribute::createWithAttribute(original);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->getKey(), original->getKey());
    EXPECT_EQ(copy->getType(), original->getType());
    EXPECT_EQ(copy->getDefaultFormatter(), formatter);
    EXPECT_TRUE(copy->isTransient());
    EXPECT_EQ(copy->getPotentialValues(), nullptr);
    formatter->release();
}

TEST(QFAttribute, ReleasingLetsGoOfTypeFormatterKeyAndPotentialValues)
{
    auto* formatter = QFNew<QFFormatter>();
    QFString* key = QFString::createWithCString("tempo");
    QFList* values = QFList::createWithObjects(QFSTR("slow"), QFSTR("fast"));
    // The extra references keep key and values alive after the attribute lets go of them, so their
    // counts can still be read.
    key->retain();
    values->retain();
    // newWithKeyAndType gives the caller a reference, which is released below.
    QFAttribute* attribute = QFAttribute::newWithKeyAndType(key, QFAttributeType::getTypeForCTypeCharacter('f'));
    attribute->setDefaultFormatter(formatter);
    attribute->setPotentialValues(values);
    EXPECT_EQ(formatter->getRetainCount(), 2);
    const int32_t keyCount = key->getRetainCount();
    const int32_t valuesCount = values->getRetainCount();
    // Releasing the attribute drops one reference each to the formatter, key and potential values,
    // as the counts before and after show.
    attribute->release();
    EXPECT_EQ(formatter->getRetainCount(), 1);
    formatter->release();
    EXPECT_EQ(key->getRetainCount(), keyCount - 1);
    EXPECT_EQ(values->getRetainCount(), valuesCount - 1);
    key->release();
    values->release();
}

TEST(QFAttribute, EditsStoreTheNewValues)
{
    QFAttribute* attribute = QFAttribute::createWithKeyAndType(QFSTR("pitch"), QFAttributeType::getTypeForCTypeCharacter('i'));
    auto* formatter = QFNew<QFFormatter>();
    // Editing the name also changes what getKey answers.
    attribute->_editName(QFSTR("transposition"));
    attribute->_editType(QFAttributeType::getTypeForCTypeCharacter('f'));
    attribute->_editDefaultFormatter(formatter);
    EXPECT_EQ(str(attribute->getKey()), "transposition");
    EXPECT_EQ(attribute->getType(), QFAttributeType::getTypeForCTypeCharacter('f'));
    EXPECT_EQ(attribute->getDefaultFormatter(), formatter);
    {
        // Once any editing context exists, an edit records its undo step in an autoreleased
        // invocation that holds the old value until the pool drains.
        QFAutoreleasePoolScope pool;
        attribute->_editDefaultFormatter(nullptr);
    }
    // After the pool drains, only the QFNew reference is left: the attribute dropped its own when
    // set to null, and the recorded invocation let go of the old value.
    EXPECT_EQ(formatter->getRetainCount(), 1);
    formatter->release();
}

TEST(QFAttribute, AddingToADescriptionMakesItTheOwner)
{
    QFClassDescription* d = QFClassDescription::registerClass(QFSTR("QFTestAttributeOwner"), &QFMakeBare<QFObject>);
    QFAttribute* attribute = QFAttribute::createWithKeyAndType(QFSTR("level"), QFAttributeType::getTypeForCTypeCharacter('f'));
    d->addAttribute(attribute);
    EXPECT_EQ(attribute->getOwnerClassDescription(), d);
    EXPECT_EQ(d->getAttributeForKey(QFSTR("level")), attribute);
    // A null attribute raises and is not added, so the description still has just the one.
    EXPECT_EQ(raisedExceptionName([&] { d->addAttribute(nullptr); }), "QFAssertionException");
    EXPECT_EQ(d->getAttributes()->getCount(), 1);
}

TEST(QFAttribute, AnswersItsKeyAndEditsItByName)
{
    QFAttribute* attribute = QFAttribute::createWithKeyAndType(QFSTR("pitch"), QFAttributeType::getTypeForCTypeCharacter('i'));
    // respondsToSelector reports getKey and getName but not _editKey, yet the invocation below
    // still reaches _editKey by name.
    EXPECT_TRUE(attribute->respondsToSelector("getKey"));
    EXPECT_TRUE(attribute->respondsToSelector("getName"));
    EXPECT_FALSE(attribute->respondsToSelector("_editKey"));
    QFMethodInvocation* getKey = QFMethodInvocation::createWithTarget(attribute, "getKey", "@", nullptr);
    // invoke returns the method's result as an intptr_t, here the key's pointer.
    EXPECT_EQ(getKey->invoke(), reinterpret_cast<intptr_t>(attribute->getKey()));
    QFMethodInvocation::createWithTarget(attribute, "_editKey", "v@", QFSTR("transposition"))->invoke();
    EXPECT_EQ(str(attribute->getKey()), "transposition");
}

TEST(QFAttribute, DescriptorsCalledByNameWithoutSelectorOrArgumentsRaiseTheAssertion)
{
    // True when reason ends with condition; the sizes are checked first so compare never starts
    // before the beginning of the string.
    auto endsWith = [](const std::string& reason, const std::string& condition) {
        return reason.size() >= condition.size() && reason.compare(reason.size() - condition.size(), condition.size(), condition) == 0;
    };
    // The argument storage is empty, so the two cases with a null selector fail on the missing
    // selector alone.
    QFStorage* arguments = QFAutorelease(QFNew<QFStorage>());
    struct Case {
        QFObject* descriptor;
        const char* selector;
        QFStorage* arguments;
        const char* condition;
    };
    QFAttribute* attribute = QFAttribute::createWithKeyAndType(QFSTR("pitch"), QFAttributeType::getTypeForCTypeCharacter('i'));
    QFRelationship* relationship = QFRelationship::createToOneWithKey(QFSTR("melody"), QFSTR("TRMelody"));
    QFAttributeType* type = QFAttributeType::createWithNameAndCType(QFSTR("Pitch"), QFSTR("i"));
    // Each descriptor is called with either the arguments or the selector missing, and the
    // exception's reason must end with the name of what is missing.
    const Case cases[] = {
        { attribute, "getKey", nullptr, ": arguments." },
        { attribute, "setName", nullptr, ": arguments." },
        { attribute, nullptr, arguments, ": selector." },
        { relationship, "getNameToSource", nullptr, ": arguments." },
        { relationship, "_editKey", nullptr, ": arguments." },
        { type, "getCType", nullptr, ": arguments." },
        { type, nullptr, arguments, ": selector." },
    };
    for (const Case& c : cases) {
        const std::string reason = raisedExceptionReason([&] { c.descriptor->invokeSelectorWithArguments(c.selector, c.arguments); });
        EXPECT_TRUE(endsWith(reason, c.condition)) << (c.selector ? c.selector : "(null)") << ": " << reason;
    }
    // The failed calls on the attribute left its key untouched.
    EXPECT_EQ(str(attribute->getKey()), "pitch");
}

} // namespace FENNIC_TEST_UNIT
