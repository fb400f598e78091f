#pragma once

#include "app/platform/Document.h"

namespace vp::shell {

// How Vellapane's documents are read and written: strict UTF-8, through MarkdownDocument.
vp::DocumentCodec documentCodec();

} // namespace vp::shell
