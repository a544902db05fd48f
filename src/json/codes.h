// Error codes of the JSON reader and writer (exception codes: callers compare
// exception::GetErrorCode against these).
#pragma once

namespace vmwp::json {

inline constexpr char kJSONNotAPointerOrNil[] = "JSONNotAPointerOrNil";
// Given when the text is blank or its first non-blank character closes a list or object.
inline constexpr char kJSONInvalidStream[] = "JSONInvalidStream";
inline constexpr char kJSONFailedToDeserialize[] = "JSONFailedToDeserialize";
// Shared by the reader and the writer, which both refuse an empty path before doing anything else.
inline constexpr char kJSONEmptyFilePath[] = "JSONEmptyFilePath";
inline constexpr char kJSONFileNotFound[] = "JSONFileNotFound";
inline constexpr char kJSONFilePermissionDenied[] = "JSONFilePermissionDenied";
inline constexpr char kJSONInvalidFilePathOrUnableToRead[] = "JSONInvalidFilePathOrUnableToRead";
// ReadString gives this for zero length; blanks alone count as an invalid stream.
inline constexpr char kJSONBlankString[] = "JSONBlankString";
inline constexpr char kErrJSONFailedToSerialize[] = "ErrJSONFailedToSerialize";
inline constexpr char kErrJSONFileCreateError[] = "ErrJSONFileCreateError";
inline constexpr char kErrFlushData[] = "ErrFlushData";

}  // namespace vmwp::json
