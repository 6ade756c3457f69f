#pragma once

#include <optional>

// Answers --help and --version on standard output, before anything of Qt is
// started, so that neither needs a display nor touches a port. Returns the
// exit status when one of them was given; every other argument is Qt's.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv);
