#pragma once

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

/** One line of text for a property-list object, as the python3 scripts of the tests write it:
 *  the type, then the content; dictionaries and lists in their order. */
inline std::string canonical(QFObject* object)
{
    if (!object)
        return "null";
    if (auto* dictionary = dynamic_cast<QFDictionary*>(object)) {
        std::string text = "{";
        for (int32_t i = 0; i < dictionary->getKeys()->getCount(); i++) {
            QFObject* key = dictionary->getKeys()->getObjectAtIndex(i);
            text += QFTextOf(static_cast<QFString*>(key)) + "=" + canonical(dictionary->getObjectForKey(key)) + ";";
        }
        return text + "}";
    }
    if (auto* list = dynamic_cast<QFList*>(object)) {
        std::string text = "[";
        for (int32_t i = 0; i < list->getCount(); i++)
            text += canonical(list->getObjectAtIndex(i)) + ",";
        return text + "]";
    }
    if (auto* string = dynamic_cast<QFString*>(object))
        return "s:" + QFTextOf(string);
    if (auto* number = dynamic_cast<QFNumber*>(object)) {
        char value[64];
        if (number->getType() == 'b')
            std::snprintf(value, sizeof value, "b:%d", number->getBoolValue() ? 1 : 0);
        else if (number->getType() == 'f' || number->getType() == 'd')
            std::snprintf(value, sizeof value, "f:%g", number->getDoubleValue());
        else
            std::snprintf(value, sizeof value, "i:%lld", static_cast<long long>(number->getSInt64Value()));
        return value;
    }
    if (auto* data = dynamic_cast<QFData*>(object)) {
        std::string text = "d:";
        if (data->getLength() == 0)
            return text;
        data->lockBytes();
        for (int32_t i = 0; i < data->getLength(); i++) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", static_cast<const unsigned char*>(data->bytes())[i]);
            text += digits;
        }
        data->unlockBytes();
        return text;
    }
    if (auto* value = dynamic_cast<QFValue*>(object))
        return "v:" + QFTextOf(value->getTypedStringValue());
    return "?";
}

inline std::string stringOfBytes(QFData* data)
{
    if (!data || data->getLength() == 0)
        return {};
    data->lockBytes();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return bytes;
}

inline QFData* dataOf(const std::string& bytes)
{
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

/** Runs a python3 script (Debian's, with its packages) with the input as its standard input;
 *  answers its standard output, and false in `ran` when it could not run or failed. */
inline std::string runPython(const std::string& script, const std::string& input, bool* ran)
{
    *ran = false;
    char scriptPath[] = "/tmp/fennic-python-XXXXXX";
    char inputPath[] = "/tmp/fennic-input-XXXXXX";
    const int scriptFile = mkstemp(scriptPath);
    const int inputFile = mkstemp(inputPath);
    std::string output;
    if (scriptFile >= 0 && inputFile >= 0 && write(scriptFile, script.data(), script.size()) == static_cast<ssize_t>(script.size())
        && write(inputFile, input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
        const std::string command = "/usr/bin/python3 " + std::string(scriptPath) + " < " + inputPath + " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t count;
            while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, count);
            *ran = pclose(pipe) == 0;
        }
    }
    if (scriptFile >= 0) {
        close(scriptFile);
        unlink(scriptPath);
    }
    if (inputFile >= 0) {
        close(inputFile);
        unlink(inputPath);
    }
    return output;
}

/** True when Debian's python3 can import the module, so a test that uses it as an independent
 *  check may require the check to pass. */
inline bool pythonHas(const char* module)
{
    bool ran = false;
    runPython(std::string("import ") + module + "\n", "", &ran);
    return ran;
}
