#include "rtdx_programs.h"

#include "c6000_encode.h"
#include "console_programs.h"

namespace talvec::test {

using namespace c6000;

namespace {

using P = RtdxEchoProgram;

constexpr int kStatus = 10, kData = 11, kCsr = 1, kIer = 4;  // control registers
constexpr std::uint32_t kEnabled = 0x1010;
constexpr std::uint32_t kReturn = 0x000C0362u;  // B .S2 B3
// The monitor's words at kState: the record being written (0: none), the
// next word to send (0: none in flight), the words left, the words of the
// record waiting to start (0: none).
constexpr std::uint32_t kWriting = 0, kPtr = 1, kLeft = 2, kQueued = 3;

void Return(ProgramText& t) {
  t.Put(kReturn);
  t.Put(Nop(5));
}

// A1 = whether the channel at A4 is enabled.
void IsEnabled(ProgramText& t) {
  t.Put(LdSt(6, A(1), A(4), 0, 0x1));  // LDW *A4, A1
  t.Put(Nop(4));
  t.Put(Mvk(A(2), kEnabled));
  t.Put(L(0x53, A(1), A(1), A(2)));  // CMPEQ A1, A2, A1
}

// Queue: hands the record at A10 (A9 bytes) to the monitor and waits until
// it is out.  The status's "data pending" bit is set with interrupts off:
// the monitor changes the status too.
void Queue(ProgramText& t) {
  t.Put(L(0x02, A(9), 3, A(9)));
  t.Put(S(0x26, A(9), 2, A(9)));  // SHRU: the record's words
  t.Put(Mvk(A(11), P::kState));
  t.Put(LdSt(7, A(10), A(11), kWriting, 0x1));
  t.Put(LdSt(7, A(9), A(11), kQueued, 0x1));
  t.Put(MvcFrom(B(12), kCsr));
  t.Put(L(0x7A, B(13), 0x1E, B(12)));  // AND -2: GIE off
  t.Put(MvcTo(kCsr, B(13)));
  t.Put(MvcFrom(B(10), kStatus));
  t.Put(Mvk(B(11), 0x80));
  t.Put(L(0x7F, B(10), 11, B(10)));
  t.Put(MvcTo(kStatus, B(10)));
  t.Put(MvcTo(kCsr, B(12)));
  const int wait = t.NewLabel();
  t.Place(wait);
  t.Put(LdSt(6, A(1), A(11), kWriting, 0x1));
  t.Put(Nop(4));
  t.Branch(wait, If(A(1)));
  Return(t);
}

// RTDX_write(A4 channel, A6 data, A8 bytes): a record {bytes + 8, channel,
// data}; dropped when the channel is not enabled.
void Write(ProgramText& t, int queue) {
  const int ret = t.NewLabel(), copy = t.NewLabel(), copied = t.NewLabel();
  IsEnabled(t);
  t.Branch(ret, If(A(1), true));
  t.Put(Mvk(A(10), P::kRecord));
  t.Put(L(0x02, A(9), 8, A(8)));
  t.Put(LdSt(7, A(9), A(10), 0, 0x1));
  t.Put(LdSt(7, A(4), A(10), 1, 0x1));
  t.Put(Mvk(A(11), P::kRecord + 8));
  t.Put(L(0x02, A(12), 0, A(6)));
  t.Put(L(0x02, A(2), 0, A(8)));
  t.Place(copy);
  t.Branch(copied, If(A(2), true));
  t.Put(LdSt(1, A(5), A(12), 1, 0xB));  // LDBU *A12++, A5
  t.Put(Nop(4));
  t.Put(LdSt(3, A(5), A(11), 1, 0xB));  // STB A5, *A11++
  t.Put(L(0x02, A(2), 0x1F, A(2)));     // ADD -1
  t.Branch(copy);
  t.Place(copied);
  t.Branch(queue);  // it returns to our caller
  t.Place(ret);
  Return(t);
}

// RTDX_read(A4 channel, A6 buffer, A8 bytes) -> A4: the bytes the host
// gave, -1 when the channel is not enabled or busy.
void Read(ProgramText& t, int queue, int done) {
  const int fail = t.NewLabel(), busy = t.NewLabel();
  IsEnabled(t);
  t.Branch(fail, If(A(1), true));
  t.Put(LdSt(6, A(1), A(4), 2, 0x1));
  t.Put(Nop(4));
  t.Branch(fail, If(A(1)));
  t.Put(Mvk(A(5), 1));
  t.Put(LdSt(7, A(5), A(4), 2, 0x1));  // busy
  t.Put(LdSt(7, A(8), A(4), 1, 0x1));  // count
  t.Put(Mvk(A(10), P::kRecord));
  t.Put(Mvk(A(5), 24));
  t.Put(LdSt(7, A(5), A(10), 0, 0x1));
  t.Put(Mvk(A(5), 1));
  t.Put(LdSt(7, A(5), A(10), 1, 0x1));
  t.Put(LdSt(7, A(4), A(10), 2, 0x1));
  t.Put(LdSt(7, A(6), A(10), 3, 0x1));
  t.Put(LdSt(7, A(8), A(10), 4, 0x1));
  t.Put(Mvk(A(5), t.At(done)));
  t.Put(LdSt(7, A(5), A(10), 5, 0x1));
  t.Put(Mvk(A(9), 24));
  t.Put(L(0x02, A(15), 0, B(3)));
  t.Call(queue);
  t.Put(L(0x02, B(3), 0, A(15)));
  t.Place(busy);
  t.Put(LdSt(6, A(1), A(4), 2, 0x1));
  t.Put(Nop(4));
  t.Branch(busy, If(A(1)));
  t.Put(LdSt(6, A(4), A(4), 1, 0x1));
  t.Put(Nop(4));
  Return(t);
  t.Place(fail);
  t.Put(Mvk(A(4), 0xFFFF));
  Return(t);
}

// The monitor: one word exchange per message interrupt, in B registers the
// rest of the program leaves alone (B6 the state, B4 the status, B8 the
// answer).
void Monitor(ProgramText& t) {
  const int finish = t.NewLabel(), send = t.NewLabel(), answer = t.NewLabel();
  t.Put(Mvk(B(6), P::kState));
  t.Put(Mvk(B(8), 0));
  t.Put(MvcFrom(B(4), kStatus));
  t.Put(L(0x7A, B(0), 2, B(4)));  // AND 2: a host word waits
  t.Branch(finish, If(B(0), true));
  t.Put(MvcFrom(B(5), kData));  // the host's word: a poll
  t.Put(LdSt(6, B(0), B(6), kPtr, 0x1));
  t.Put(Nop(4));
  t.Branch(send, If(B(0)));
  // Nothing in flight: no data pending unless a record waits to start.
  t.Put(Mvk(B(7), 0xFF7F));
  t.Put(L(0x7B, B(4), 7, B(4)));
  t.Put(LdSt(6, B(1), B(6), kQueued, 0x1));
  t.Put(Nop(4));
  t.Branch(answer, If(B(1), true));
  t.Put(LdSt(6, B(9), B(6), kWriting, 0x1));
  t.Put(Nop(4));
  t.Put(LdSt(7, B(9), B(6), kPtr, 0x1));
  t.Put(LdSt(7, B(1), B(6), kLeft, 0x1));
  t.Put(LdSt(7, B(8), B(6), kQueued, 0x1));  // B8 is 0
  // The header: the count, command 0, the check byte.
  t.Put(S(0x26, B(7), 8, B(1)));
  t.Put(L(0x03, B(7), 1, B(7)));
  t.Put(L(0x6E, B(7), 0x1F, B(7)));  // XOR -1
  t.Put(Mvk(B(9), 0xFF));
  t.Put(L(0x7B, B(7), 9, B(7)));
  t.Put(S(0x32, B(7), 24, B(7)));
  t.Put(L(0x7F, B(8), 7, B(1)));
  t.Put(Mvk(B(7), 0x80));
  t.Put(L(0x7F, B(4), 7, B(4)));
  t.Branch(answer);
  t.Place(send);
  t.Put(LdSt(6, B(8), B(0), 1, 0xB));  // LDW *B0++, B8
  t.Put(Nop(4));
  t.Put(LdSt(7, B(0), B(6), kPtr, 0x1));
  t.Put(LdSt(6, B(1), B(6), kLeft, 0x1));
  t.Put(Nop(4));
  t.Put(L(0x02, B(1), 0x1F, B(1)));
  t.Put(LdSt(7, B(1), B(6), kLeft, 0x1));
  t.Branch(answer, If(B(1)));
  // The record is out: RTDX_write_next finds nothing more.
  t.Put(Mvk(B(7), 0));
  t.Put(LdSt(7, B(7), B(6), kPtr, 0x1));
  t.Put(LdSt(7, B(7), B(6), kWriting, 0x1));
  t.Place(answer);
  t.Put(MvcTo(kData, B(8)));
  t.Place(finish);
  t.Put(Mvk(B(7), 0x40));
  t.Put(L(0x7F, B(4), 7, B(4)));
  t.Put(MvcTo(kStatus, B(4)));
  t.Put(kBIrp);
  t.Put(Nop(5));
}

}  // namespace

RtdxEchoProgram BuildRtdxEchoProgram() {
  RtdxEchoProgram p;
  ProgramText t(0);
  const int entry = t.NewLabel(), monitor = t.NewLabel(), queue = t.NewLabel(),
            write = t.NewLabel(), read = t.NewLabel(), done = t.NewLabel();
  t.Branch(entry);  // reset
  while (t.Here() < 0x60) t.Put(Nop(1));
  t.Branch(monitor);  // the message interrupt's vector
  while (t.Here() < P::kEntry) t.Put(Nop(1));
  t.Place(entry);
  // The monitor's start-up, then the examples' interrupt set-up.
  t.Put(Mvk(B(10), 0x20));
  t.Put(MvcTo(kStatus, B(10)));
  t.Put(Mvk(B(10), 0xB));  // IER: reset, NMIE, the message interrupt
  t.Put(MvcTo(kIer, B(10)));
  t.Put(MvcFrom(B(10), kCsr));
  t.Put(L(0x7E, B(10), 1, B(10)));
  t.Put(MvcTo(kCsr, B(10)));
  t.Align();
  p.main = t.Here();
  const int waiting = t.NewLabel(), loop = t.NewLabel(), echo = t.NewLabel();
  t.Place(waiting);
  t.Put(Mvk(A(4), P::kOchan));
  IsEnabled(t);
  t.Branch(waiting, If(A(1), true));
  t.Put(Mvk(A(7), 0));
  t.Place(loop);
  t.Put(Mvk(A(4), P::kOchan));
  t.Put(Mvk(A(6), P::kTable));
  t.Put(L(0x03, A(6), 6, A(7)));
  t.Put(L(0x7A, A(8), 7, A(7)));
  t.Put(L(0x02, A(8), 1, A(8)));
  t.Call(write);
  t.Put(L(0x02, A(7), 1, A(7)));
  t.Put(Mvk(A(3), P::kMessages));
  t.Put(L(0x57, A(1), 7, A(3)));  // CMPLT A7, A3, A1
  t.Branch(loop, If(A(1)));
  t.Place(echo);
  t.Put(Mvk(A(4), P::kIchan));
  t.Put(Mvk(A(6), P::kReadBuffer));
  t.Put(Mvk(A(8), P::kReadBytes));
  t.Call(read);
  t.Put(L(0x56, A(1), 0, A(4)));  // CMPLT 0, A4, A1: got bytes
  t.Branch(echo, If(A(1), true));
  t.Put(L(0x02, A(8), 0, A(4)));
  t.Put(Mvk(A(4), P::kOchan));
  t.Put(Mvk(A(6), P::kReadBuffer));
  t.Call(write);
  t.Branch(echo);
  t.Align();
  t.Place(done);  // RTDX_OnReadIsDone: only the host makes it happen
  t.Put(Mvk(A(5), 0));
  t.Put(LdSt(7, A(5), A(4), 2, 0x1));
  Return(t);
  t.Align();
  t.Place(queue);
  Queue(t);
  t.Align();
  t.Place(write);
  Write(t, queue);
  t.Align();
  t.Place(read);
  Read(t, queue, done);
  t.Align();
  t.Place(monitor);
  Monitor(t);
  p.waitEnabled = t.At(waiting);
  p.readLoop = t.At(echo);
  p.code = t.Words();
  return p;
}

CoffWriter RtdxEchoProgram::Writer() const {
  CoffWriter w;
  w.EntryPoint(kEntry);
  Bytes text, table;
  for (std::uint32_t word : code) {
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  for (std::uint32_t i = 0; i < 256; ++i) table.push_back(PatternByte(i));
  w.AddSection(Section(".text").At(0).Data(text).Flags(kStypText));
  w.AddSection(Section(".data").At(kTable).Data(table).Flags(kStypData));
  w.AddSymbol(Symbol("_c_int00").Value(kEntry).Type(kTypeFunction));
  w.AddSymbol(Symbol("_main").Value(main).Type(kTypeFunction));
  w.AddSymbol(Symbol("_ochan").Value(kOchan));
  w.AddSymbol(Symbol("_ichan").Value(kIchan));
  return w;
}

}  // namespace talvec::test
