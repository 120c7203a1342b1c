/*
 * Reads a field mode and then a user data record, and aborts if a non-empty header, config or text
 * points outside the input's own bytes.
 */
#include "streaming/parsers/user_data.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in{{data, size}};
    MediaDataParser_ReadFieldMode(in);
    TUserDataRecord record;
    IgnoreResult(UserData_Parse(in.Rest(), &record));
    for (const ByteView item :
         {record.header.value_or(ByteView{}), record.config.value_or(ByteView{}), AsBytes(record.text.value_or(""))}) {
        if (!item.empty() && (item.data() < data || item.data() + item.size() > data + size))
            std::abort();
    }
    return 0;
}
