/*
 * Builds the codec that turns file bytes into document text and back. Both directions go through
 * MarkdownDocument and return nothing when it rejects the input.
 */
#include "app/shell/DocumentCodec.h"

#include "app/document/MarkdownDocument.h"

namespace vp::shell {

vp::DocumentCodec documentCodec() {
    return {[](std::string bytes) -> std::optional<std::string> {
                auto document = document::MarkdownDocument::fromBytes(bytes);
                // Bytes that MarkdownDocument refuses make the read yield no text.
                if (!document)
                    return std::nullopt;
                return std::move(document.value->text);
            },
            [](const std::string& text) -> std::optional<std::string> {
                return document::MarkdownDocument{text}.fileContents().value;
            }};
}

} // namespace vp::shell
