#include "console_programs.h"

#include <algorithm>

#include "c6000_encode.h"

namespace talvec::test {

using namespace c6000;

int ProgramText::NewLabel() {
  labels_.push_back(0);
  return static_cast<int>(labels_.size() - 1);
}

void ProgramText::Place(int label) { labels_[static_cast<std::size_t>(label)] = Here(); }

void ProgramText::Align() {
  while (Here() % 32 != 0) Put(Nop(1));
}

void ProgramText::Branch(int label, std::uint32_t condition) {
  fixups_.push_back({words_.size(), label});
  Put(condition | BDisp(0));
  Put(Nop(5));
}

void ProgramText::Call(int label) {
  const int back = NewLabel();
  fixups_.push_back({words_.size(), back});  // MVK: the low half of the return
  Put(Mvk(B(3), 0));
  fixups_.push_back({words_.size(), back});  // MVKH: its high half
  Put(Mvkh(B(3), 0));
  Branch(label);
  Place(back);
}

void ProgramText::Store(std::uint32_t address, std::uint32_t word) {
  Put(Mvk(A(4), address));
  Put(Mvkh(A(4), address));
  Put(Mvk(A(5), word));
  Put(Mvkh(A(5), word));
  Put(LdSt(7, A(5), A(4), 0, 0x1));
}

std::uint32_t ProgramText::ConsoleLabel(int label) {
  Place(label);
  Put(Nop(1));
  Put(0x000C0362u);  // B .S2 B3
  Put(Nop(5));
  return At(label);
}

std::vector<std::uint32_t> ProgramText::Words() const {
  std::vector<std::uint32_t> words = words_;
  for (const Fixup& f : fixups_) {
    const std::uint32_t target = At(f.label);
    std::uint32_t& word = words[f.word];
    const std::uint32_t at = base_ + 4 * static_cast<std::uint32_t>(f.word);
    if ((word & 0x7C) == 0x28) {
      word = (word & ~(0xFFFFu << 7)) | (target & 0xFFFF) << 7;  // MVK
    } else if ((word & 0x7C) == 0x68) {
      word = (word & ~(0xFFFFu << 7)) | (target >> 16) << 7;  // MVKH
    } else {
      // A displacement counts words from the branch's fetch packet.
      const auto words_from = static_cast<std::int32_t>(target - (at & ~31u)) / 4;
      word = (word & 0xF0000000u) | BDisp(words_from);
    }
  }
  return words;
}

namespace {

// Registers: A12 the console buffer, A14 zero, A6 the number being read or
// printed.
constexpr int kBuf = A(12), kZero = A(14), kValue = A(6);

// STB reg, *+A12[offset]
void StoreByte(ProgramText& t, int reg, std::uint32_t offset) {
  t.Put(LdSt(3, reg, kBuf, offset, 0x1));
}

// The request's header: length of its data, the command and two 16-bit
// parameters (a descriptor and a count or length).
void Request(ProgramText& t, int length, std::uint32_t command, std::uint32_t fd, int count) {
  t.Put(LdSt(7, length, kBuf, 0, 0x1));  // STW: bytes 0-3
  t.Put(Mvk(A(7), command));
  StoreByte(t, A(7), 4);
  t.Put(Mvk(A(7), fd));
  StoreByte(t, A(7), 5);
  StoreByte(t, kZero, 6);
  StoreByte(t, count, 7);
  StoreByte(t, kZero, 8);
}

// Reads a line into the answer's data and parses its leading digits into A6.
void ReadNumber(ProgramText& t, int io) {
  t.Put(Mvk(A(5), 200));
  Request(t, kZero, 0xF2, 0, A(5));
  t.Call(io);
  // The answer's count (bytes 4-5; a line is shorter than 256): the data
  // ends there.
  t.Put(LdSt(1, A(5), kBuf, 4, 0x1));  // LDBU *+A12[4], A5
  t.Put(Nop(4));
  t.Put(Mvk(A(4), SumProgram::kBuffer + 12));
  t.Put(L(0x03, A(7), A(4), A(5)));
  t.Put(LdSt(3, kZero, A(7), 0, 0x1));  // STB A14, *A7
  t.Put(Mvk(kValue, 0));
  t.Put(Mvk(A(8), '0'));
  t.Put(Mvk(A(9), 9));
  const int loop = t.NewLabel(), done = t.NewLabel();
  t.Place(loop);
  t.Put(LdSt(1, A(5), A(4), 1, 0xB));  // LDBU *A4++, A5
  t.Put(Nop(4));
  t.Put(L(0x07, A(5), A(5), A(8)));  // SUB A5, A8, A5: the digit's value
  t.Put(L(0x4F, A(1), A(5), A(9)));  // CMPGTU A5, A9, A1: not a digit
  t.Branch(done, If(A(1)));
  t.Put(M(0x18, kValue, 10, kValue));  // MPY 10, A6, A6
  t.Put(Nop(1));
  t.Put(L(0x03, kValue, kValue, A(5)));  // ADD A6, A5, A6
  t.Branch(loop);
  t.Place(done);
}

// Prints A6 in decimal, without leading zeros, and a newline.
void PrintNumber(ProgramText& t, int io) {
  constexpr std::uint32_t kOut = SumProgram::kBuffer + 13;
  t.Put(Mvk(A(9), kOut));
  t.Put(Mvk(A(8), 0));  // a digit was printed
  for (std::uint32_t power : {10000u, 1000u, 100u, 10u, 1u}) {
    const int loop = t.NewLabel(), done = t.NewLabel();
    t.Put(Mvk(A(7), power));
    t.Put(Mvk(A(13), 0));
    t.Place(loop);
    t.Put(L(0x4F, A(1), A(7), kValue));  // CMPGTU A7, A6, A1: power > rest
    t.Branch(done, If(A(1)));
    t.Put(L(0x07, kValue, kValue, A(7)));  // SUB A6, A7, A6
    t.Put(L(0x02, A(13), 1, A(13)));       // ADD 1, A13, A13
    t.Branch(loop);
    t.Place(done);
    t.Put(Mvk(A(5), '0'));
    t.Put(L(0x03, A(5), A(13), A(5)));
    if (power == 1) {
      t.Put(LdSt(3, A(5), A(9), 1, 0xB));  // STB A5, *A9++
    } else {
      t.Put(L(0x7F, A(2), A(13), A(8)));  // OR A13, A8, A2
      t.Put(If(A(2)) | LdSt(3, A(5), A(9), 1, 0xB));
      t.Put(If(A(2)) | Mvk(A(8), 1));
    }
  }
  t.Put(Mvk(A(5), '\n'));
  t.Put(LdSt(3, A(5), A(9), 1, 0xB));
  t.Put(Mvk(A(7), kOut));
  t.Put(L(0x07, A(5), A(9), A(7)));  // SUB A9, A7, A5: the count
  Request(t, A(5), 0xF3, 1, A(5));
  t.Call(io);
}

}  // namespace

SumProgram BuildSumProgram() {
  SumProgram p;
  ProgramText t(SumProgram::kEntry);
  const int io = t.NewLabel(), idle = t.NewLabel();
  t.Put(Mvk(kBuf, SumProgram::kBuffer));
  t.Put(Mvk(kZero, 0));
  ReadNumber(t, io);
  t.Put(L(0x03, A(10), kValue, kZero));  // the first number in A10
  ReadNumber(t, io);
  t.Put(L(0x03, kValue, kValue, A(10)));
  PrintNumber(t, io);
  t.Align();
  t.Place(idle);
  t.Branch(idle);
  t.Align();
  p.ioLabel = t.ConsoleLabel(io);
  p.idleLoop = t.At(idle);
  p.code = t.Words();
  return p;
}

CoffWriter SumProgram::Writer() const {
  CoffWriter w;
  w.EntryPoint(kEntry);
  Bytes text;
  for (std::uint32_t word : code) {
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  w.AddSection(Section(".text").At(kEntry).Data(text).Flags(kStypText));
  w.AddSection(Section(".cio").At(kBuffer).Size(0x120).Flags(kStypBss));
  w.AddSymbol(Symbol("_c_int00").Value(kEntry).Type(kTypeFunction));
  w.AddSymbol(Symbol("C$$IO$$").Value(ioLabel).Class(kCLabel));
  w.AddSymbol(Symbol("__CIOBUF_").Value(kBuffer).InSection(2));
  return w;
}

WriteLoopProgram BuildWriteLoop(const std::string& text) {
  WriteLoopProgram p;
  p.text = text;
  const auto size = static_cast<std::uint32_t>(text.size());
  ProgramText t(WriteLoopProgram::kEntry);
  const int loop = t.NewLabel(), io = t.NewLabel();
  t.Place(loop);
  // Bytes 0-3 the data's length, 4 the command, 5-6 the descriptor, 7-8
  // the count, 9-12 zero.
  t.Store(WriteLoopProgram::kBuffer, size);
  t.Store(WriteLoopProgram::kBuffer + 4, 0xF3u | 1u << 8 | (size & 0xFF) << 24);
  t.Store(WriteLoopProgram::kBuffer + 8, 0);
  t.Call(io);
  t.Branch(loop);
  t.Align();
  p.ioLabel = t.ConsoleLabel(io);
  p.code = t.Words();
  return p;
}

void WriteLoopProgram::Load(sim::DspMemory& memory) const {
  for (std::size_t i = 0; i < code.size(); ++i)
    memory.Write(kEntry + 4 * static_cast<std::uint32_t>(i), code[i]);
  // The data from byte 13 on, byte 12 zero; the program writes the rest.
  std::vector<std::uint8_t> bytes(13 + text.size() + 3, 0);
  std::copy(text.begin(), text.end(), bytes.begin() + 13);
  for (std::uint32_t at = 12; at + 4 <= bytes.size(); at += 4) {
    memory.Write(kBuffer + at,
                 static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                            bytes[at + 3] << 24));
  }
}

bool LoopDotp4Printf(sim::DspMemory& memory) {
  // main: 0x5BC0 pushes B3 and makes its frame; 0x5BC8 starts the body
  // (result = 0, the call of dotp, the call of printf returning to RL1);
  // RL1 (0x5C28) sets the return value, 0x5C2C pops the frame.
  constexpr std::uint32_t kBody = 0x5BC8, kReturn = 0x5C28;
  constexpr std::uint32_t kBodyWord = 0x020000FA, kReturnWords[] = {0x020000F8, 0x01BC92E6};
  if (memory.Read(kBody) != kBodyWord || memory.Read(kReturn) != kReturnWords[0] ||
      memory.Read(kReturn + 4) != kReturnWords[1]) {
    return false;
  }
  // The displacement counts words from the branch's fetch packet.
  const auto back = static_cast<std::int32_t>(kBody - (kReturn & ~31u)) / 4;
  memory.Write(kReturn, BDisp(back));
  memory.Write(kReturn + 4, Nop(5));
  return true;
}

}  // namespace talvec::test
