// The operations every link provides, one row per link family, the same
// row for every link: a link's folder exports its row(s) over its own
// context type (Link: LinkContext and the link's state), and the session
// picks the row from the variant at every call.
#pragma once

#include <cstdint>

#include "failure/failure.h"

namespace talvec {

template <class Link>
struct LinkOperations {
  // Opens the link's carrier and brings the board's side of it up.
  Failure (*initializeDsk)(const Link& link);
  // Sets up the board's memory interface for its revision.
  Failure (*setupEmif)(const Link& link, std::uint16_t revision);
  Failure (*hpiOpen)(const Link& link);
  Failure (*run)(const Link& link);
  Failure (*postInitialize)(const Link& link);
  Failure (*resetDsp)(const Link& link, bool reset);
  Failure (*writeMemory)(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                         const std::uint32_t* source);
  Failure (*readMemory)(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                        std::uint32_t* destination);
  // Where the board keeps its revision.
  Failure (*readRevision)(const Link& link, std::uint32_t* revision);
};

}  // namespace talvec
