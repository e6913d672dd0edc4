/*
 * Checks that QFNumber and QFValue read and print decimal text the same way whatever the thread's
 * locale, and that their float and double texts agree with python3's formatting and rounding on
 * hundreds of random inputs. CommaDecimalLocale switches the calling thread to a locale with a
 * decimal comma for one test. runPython feeds lines to a python3 program through a temporary file
 * and collects its output lines. bitsOf passes floating-point values between the two sides as
 * integer bit patterns, so no text rounding comes between them. Tests skip when the locale or
 * python3 is missing.
 */
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFFoundation/Values/QFValueConversion.h"
#include "Values/QFValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Shorthand for a QFString made from a C string.
QFString* text(const char* cString)
{
    return QFString::createWithCString(cString);
}

// Makes a locale with a decimal comma current on this thread for the scope; null when the
// machine has none installed.
class CommaDecimalLocale {
public:
    CommaDecimalLocale()
    {
        // Tries the names in order and keeps the first locale newlocale can create; only then is
        // it made current, with the previous one saved for the destructor.
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR" }) {
            _locale = newlocale(LC_ALL_MASK, name, locale_t());
            if (_locale)
                break;
        }
        if (_locale)
            _previous = uselocale(_locale);
    }
    ~CommaDecimalLocale()
    {
        // Does nothing when no locale was found. Otherwise it restores the thread's previous
        // locale before freeing the one it made.
        if (!_locale)
            return;
        uselocale(_previous);
        freelocale(_locale);
    }
    // Not copyable, since two copies would both restore and free the same locale.
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // True only when a locale was found and its decimal point really is a comma.
    bool isActive() const { return _locale && std::strcmp(localeconv()->decimal_point, ",") == 0; }

private:
    locale_t _locale = locale_t();
    locale_t _previous = locale_t();
};

// Runs python3 with the lines on its standard input and answers its output lines; empty when
// python3 cannot be run.
std::vector<std::string> runPython(const std::string& program, const std::vector<std::string>& input)
{
    char inputPath[] = "/tmp/fennic-values-XXXXXX";
    // mkstemp replaces the X's with a unique name and opens the file.
    int fd = mkstemp(inputPath);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    for (const std::string& line : input)
        std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
    // The program reaches the shell inside single quotes, so the programs here use only double
    // quotes. Errors go to /dev/null, so only stdout lines come back.
    const std::string command = "python3 -c '" + program + "' < " + inputPath + " 2>/dev/null";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        // Each fgets reads at most 511 characters, and the newline is cut off before the line is
        // kept.
        while (std::fgets(line, sizeof line, pipe)) {
            line[std::strcspn(line, "\n")] = 0;
            lines.push_back(line);
        }
        pclose(pipe);
    }
    // The input file is removed whether or not python ran.
    std::remove(inputPath);
    return lines;
}

// Copies the value's bytes into an integer of the same width, giving its bit pattern without
// converting the value.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(QFValueText, NumbersReadAndPrintTheSameUnderACommaDecimalLocale)
{
    // The comma locale stays current on this thread until the test ends.
    CommaDecimalLocale locale;
    if (!locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma is installed";

    // Under the comma locale "3.5" still reads as 3.5 and prints with a point.
    QFValue* number = QFValue::createWithString(text("3.5"));
    ASSERT_TRUE(number->isKindOfClassWithName(QFSTR("QFNumber")));
    EXPECT_EQ(static_cast<QFNumber*>(number)->getFloatValue(), 3.5f);
    EXPECT_STREQ(number->getStringValue()->getCString(), "3.500000");
    // Twelve decimals make a double, which is read exactly here too.
    EXPECT_EQ(static_cast<QFNumber*>(QFValue::createWithString(text("0.100000000001")))->getDoubleValue(), 0.100000000001);
    EXPECT_STREQ(QFNumber::createWithDouble(0.25)->getStringValue()->getCString(), "0.250000000000");

    QFValue* point = QFValue::createWithString(text("1.5,2.5"));
    EXPECT_EQ(fieldsOf(point->getPointValue()), fieldsOf(QFPoint { 1.5f, 2.5f }));
    QFValue* rect = QFValue::createWithRect(0.5f, 1, 2, 3.25f);
    EXPECT_STREQ(rect->getTypedStringValue()->getCString(), "(QFRect)0.500000,1.000000,2.000000,3.250000");
    EXPECT_TRUE(QFValue::createWithTypedString(rect->getTypedStringValue())->isEqual(rect));
    EXPECT_EQ(QFGetFloatFromObject(text("-0.75")), -0.75f);
}

TEST(QFValueText, FloatAndDoubleTextsMatchPython)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";

    // Random floats and doubles of many magnitudes, by their bits, so both sides start from the same values.
    std::mt19937_64 random(1147);
    // The fixed seed gives the same 400 triples on every run. Each double is a mantissa in [-10,
    // 10) times a power of ten from 1e-9 to 1e12, and the float is that double rounded.
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-9, 12);
    std::vector<std::string> input;
    std::vector<std::string> ours;
    for (int i = 0; i < 400; i++) {
        double d = mantissa(random) * std::pow(10.0, exponent(random));
        float f = static_cast<float>(d);
        // Each input line is a kind letter followed by the bits, and our text for it is pushed at
        // the same index.
        input.push_back("f " + std::to_string(bitsOf(f)));
        ours.push_back(QFNumber::createWithFloat(f)->getStringValue()->getCString());
        input.push_back("d " + std::to_string(bitsOf(d)));
        ours.push_back(QFNumber::createWithDouble(d)->getStringValue()->getCString());
        input.push_back("p " + std::to_string(bitsOf(f)));
        ours.push_back(QFValue::createWithPoint(f, -f)->getStringValue()->getCString());
    }
    // Python rebuilds each value from its bits with little-endian struct packing. It prints a
    // double with twelve decimals, a float with six, and a point as the float and its negation.
    const std::string program =
        "import struct, sys\n"
        "for line in sys.stdin:\n"
        "    kind, bits = line.split()\n"
        "    if kind == \"d\":\n"
        "        print(\"%0.12f\" % struct.unpack(\"<d\", struct.pack(\"<Q\", int(bits)))[0])\n"
        "    else:\n"
        "        f = struct.unpack(\"<f\", struct.pack(\"<I\", int(bits)))[0]\n"
        "        print(\"%f\" % f if kind == \"f\" else \"%f,%f\" % (f, -f))\n";
    const std::vector<std::string> expected = runPython(program, input);
    // The sizes differ when python failed or stopped early, and then no lines are compared.
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_EQ(ours[i], expected[i]) << input[i];
}

TEST(QFValueText, DecimalTextsReadAsPythonRoundsThem)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";

    // Texts with up to six decimals become floats, longer ones doubles; python rounds the same
    // text to a double and then, for the floats, to a float.
    std::mt19937 random(3488);
    // Texts have 1 to 9 integer digits, a point, and 1 to 9 decimals for odd i but 1 to 6 for even
    // i. Every third text is negative and every fifth gets an exponent from -40 to 40.
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(1, 9);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::vector<std::string> texts;
    for (int i = 0; i < 600; i++) {
        std::string t = i % 3 == 0 ? "-" : "";
        for (int n = length(random); n > 0; n--)
            t += char('0' + digit(random));
        t += '.';
        for (int n = (i % 2 ? length(random) : 1 + length(random) % 6); n > 0; n--)
            t += char('0' + digit(random));
        if (i % 5 == 0)
            t += "e" + std::to_string(exponent(random));
        texts.push_back(t);
    }
    // Python counts every character from the point on, exponent included. "1.23e-12" counts 7 and
    // stays a float, while "1.234e-12" counts 8 and becomes a double. A float too large for
    // struct.pack raises OverflowError, and a fixed pattern is printed for its sign.
    const std::string program =
        "import struct, sys\n"
        "for line in sys.stdin:\n"
        "    t = line.strip()\n"
        "    v = float(t)\n"
        "    if len(t) - t.index(\".\") > 7:\n"
        "        print(\"d\", struct.unpack(\"<Q\", struct.pack(\"<d\", v))[0])\n"
        "    else:\n"
        "        try:\n"
        "            print(\"f\", struct.unpack(\"<I\", struct.pack(\"<f\", v))[0])\n"
        "        except OverflowError:\n"
        "            print(\"f\", 0x7F800000 if v > 0 else 0xFF800000)\n";
    const std::vector<std::string> expected = runPython(program, texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        // The unchecked cast relies on each text reading as a QFNumber.
        auto* number = static_cast<QFNumber*>(QFValue::createWithString(text(texts[i].c_str())));
        std::istringstream words(expected[i]);
        char type = 0;
        uint64_t bits = 0;
        // Each python line is 'f' or 'd' followed by the bits as an integer.
        words >> type >> bits;
        // The type must match first, since it decides whether the bits are compared as a float or
        // a double.
        ASSERT_EQ(number->getType(), type) << texts[i];
        if (type == 'f')
            EXPECT_EQ(bitsOf(number->getFloatValue()), bits) << texts[i];
        else
            EXPECT_EQ(bitsOf(number->getDoubleValue()), bits) << texts[i];
    }
}

} // namespace FENNIC_TEST_UNIT
