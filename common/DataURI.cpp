/*
 * Builds a Base64 data URI with GLib's step-by-step encoder, which writes straight into the output
 * string after the header.
 */
#include "common/DataURI.h"

#include <glib.h>

namespace vp {

std::string base64DataURI(std::string_view mime, std::string_view bytes) {
    std::string out = "data:";
    out.append(mime);
    out.append(";base64,");
    const size_t prefix = out.size();
    // Room for the encoder's worst case without line breaks.
    out.resize(prefix + (bytes.size() / 3 + 1) * 4 + 4);
    gint state = 0;
    gint save = 0;
    char* dest = out.data() + prefix;
    gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                   FALSE, dest, &state, &save);
    // close writes the last padded group, which step kept back in state and save.
    n += g_base64_encode_close(FALSE, dest + n, &state, &save);
    out.resize(prefix + n);
    return out;
}

} // namespace vp
