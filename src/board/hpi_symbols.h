// The two symbols by which a running program tells the host where its HPI
// block is, in one place for the library (which looks them up after the
// start) and the tool (which decides from the file whether to look).
#pragma once

namespace talvec {

// Its value is the block's address.
inline constexpr char kHpiBlockSymbol[] = "_HPI_Block";
// Its value is the address of a word that holds the block's address.
inline constexpr char kHpiLinkSymbol[] = "HPI_Link";

}  // namespace talvec
