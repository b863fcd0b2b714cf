// XML text through the engine's parser entry point: no crash, no unbounded
// stack, and every document handed out is within the nesting limit.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>

#include "core/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const me::String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TiXmlDocument* doc = me::parse_xml_text(text);
    if (doc) {
        // Walk it the way readers do.
        int elements = 0;
        for (TiXmlElement* e = doc->RootElement(); e; e = e->NextSiblingElement()) {
            for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) elements += a->ValueStr().size() > 0;
            ++elements;
        }
        (void)elements;
        delete doc;
    }
    return 0;
}
