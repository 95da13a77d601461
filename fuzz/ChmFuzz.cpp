// Our code around CHMLIB: a help file of arbitrary bytes is read (CHMLIB itself runs in the
// reading child, whose crash only means "cannot be read"), its tables are interpreted, and
// the sitemap, entity and path helpers take the same bytes as text.
#include "ChmFile.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    for (const ChmSitemapEntry& entry : ParseChmSitemap(bytes)) {
        fuzzsupport::Check(entry.level >= 0, "negative sitemap depth");
        (void)ResolveChmPath(entry.local, "/sub/topic.htm");
    }
    (void)DecodeHtmlEntities(bytes);
    const std::string resolved = ResolveChmPath(bytes);
    fuzzsupport::Check(!resolved.empty() && resolved[0] == '/', "a resolved path must start with /");

    // The whole file: only inputs that look like a help file are worth a child process.
    if (size >= 4 && bytes.compare(0, 4, "ITSF") == 0) {
        static const std::string path = fuzzsupport::ScratchDir() + "/Hilfe.chm";
        fuzzsupport::WriteFile(path, bytes);
        ChmFile file;
        if (file.Open(path)) {
            for (const std::string& stored : file.Paths())
                fuzzsupport::Check(file.Contains(stored) && file.Read(stored).has_value(),
                                   "a listed object is missing");
            for (std::uint32_t context : {0u, 1u, 10u, 1000u})
                (void)file.TopicOfContext(context);
        }
    }
    return 0;
}
