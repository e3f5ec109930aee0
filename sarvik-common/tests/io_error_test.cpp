/*
 * Checks the display text, debug text and kind of each way to build an IoError: from an OS error
 * number, the end-of-input error, a custom message and a bare kind.
 */
#include "sarvik/common/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace sarvik::common {
namespace {

TEST(IoErrorTest, DisplayAndDebugTexts) {
  const IoError os = IoError::from_os_error(ENOENT);
  EXPECT_EQ(os.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(os.raw_os_error(), ENOENT);
  EXPECT_EQ(os.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(os.debug_string(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");

  EXPECT_EQ(IoError::from_os_error(EACCES).to_string(), "Permission denied (os error 13)");
  EXPECT_EQ(IoError::from_os_error(EACCES).kind(), IoErrorKind::PermissionDenied);
  EXPECT_EQ(IoError::from_os_error(EEXIST).kind(), IoErrorKind::AlreadyExists);

  const IoError eof = IoError::unexpected_eof();
  EXPECT_EQ(eof.kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(eof.to_string(), "failed to fill whole buffer");
  EXPECT_EQ(eof.debug_string(), "Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }");
  // Only errors built from an OS error number carry a raw code; the end-of-input error has none.
  EXPECT_FALSE(eof.raw_os_error());

  const IoError custom = IoError::invalid_data("bad \"x\"");
  EXPECT_EQ(custom.to_string(), "bad \"x\"");
  // The debug form escapes the quotes inside the message, while the display text gives the message
  // verbatim.
  EXPECT_EQ(custom.debug_string(), "Custom { kind: InvalidData, error: \"bad \\\"x\\\"\" }");

  const IoError kind_only = IoError::from_kind(IoErrorKind::NotFound);
  EXPECT_EQ(kind_only.to_string(), "entity not found");
  // A kind-only error displays the kind's own description, and its debug form is just Kind(...).
  EXPECT_EQ(kind_only.debug_string(), "Kind(NotFound)");
  EXPECT_EQ(IoError::custom(IoErrorKind::Other, "x").kind(), IoErrorKind::Other);
}

}  // namespace
}  // namespace sarvik::common
