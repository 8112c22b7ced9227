// libFuzzer target over the property-list reader: any bytes, read with the program's limits and with a small
// depth limit. Whatever is read must read the same again; a refusal must say why.
#include "FuzzCheck.h"
#include "PropertyList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const PropertyList::ReadResult full = PropertyList::read(bytes);
    fuzzCheck(bool(full.value) != !full.error.isEmpty(), "a value with an error, or neither");
    if (full.value)
        fuzzCheck(fuzzBytes(*PropertyList::read(bytes).value) == fuzzBytes(*full.value), "two reads differ");

    const PropertyList::ReadResult shallow = PropertyList::read(bytes, {1 << 20, 3});
    fuzzCheck(bool(shallow.value) != !shallow.error.isEmpty(), "a shallow read with an error, or neither");
    // A tighter limit only ever refuses more.
    if (shallow.value)
        fuzzCheck(full.value && fuzzBytes(*full.value) == fuzzBytes(*shallow.value), "the depth limit changed a value");
    return 0;
}
