#pragma once
// The archive builder (tools/archive_builder) under the names the tests use.

#include "archive_builder/archive_builder.h"

namespace pallimor::testkit {

using TestImage = builder::Image;
using builder::Bytes;
using builder::BuildConcatenatedArchive;
using builder::BuildTableArchive;
using builder::CompressRecord;
using builder::HeaderOnlyChunk;
using builder::LiteralStream;
using builder::MakeRecord;
using builder::RandomImage;
using builder::StoredPalette;

}  // namespace pallimor::testkit
