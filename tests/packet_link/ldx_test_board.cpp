#include "packet_link/ldx_test_board.h"

#include <algorithm>
#include <cstring>

#include "sim/packet_firmware.h"

namespace talvec::test {

Bytes Packet(std::uint8_t tag, std::uint8_t command, const Bytes& payload) {
  return sim::BuildLdxPacket(tag, command, payload);
}

namespace {

std::uint32_t WordAt(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

Bytes ScriptedFirmware::Handle(const Bytes& request) {
  requests.push_back(request);
  const std::uint8_t command = request.size() > 3 ? request[3] : 0xFF;
  Bytes payload;
  if (command == 1 && request.size() >= 11) {
    const std::uint32_t address = WordAt(request, 4);
    const std::uint32_t count = request[8];
    for (std::uint32_t k = 0; k < count && 9 + 4 * k + 3 < request.size(); ++k) {
      const std::uint32_t value = WordAt(request, 9 + 4 * k);
      writes.push_back({address + 4 * k, value});
      memory[address + 4 * k] = value;
    }
  } else if (command == 2 && request.size() >= 11) {
    const std::uint32_t address = WordAt(request, 4);
    const std::uint32_t count = request[8];
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t value = memory[(address & ~3u) + 4 * k];
      for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  } else if (command == 3) {
    ++runs;
  } else if (command == 4) {
    byteReplies = false;
  } else if (command == 5) {
    byteReplies = true;
  }
  if (reply) {
    if (auto scripted = reply(request)) return *scripted;
  }
  return Packet(0xFF, command, payload);
}

std::vector<std::uint8_t> ScriptedFirmware::Commands() const {
  std::vector<std::uint8_t> commands;
  for (const auto& r : requests) commands.push_back(r.size() > 3 ? r[3] : 0xFF);
  return commands;
}

bool ScriptedSerial::GetTimeouts(os::CommTimeouts* t) {
  return !failGetTimeouts && Device::GetTimeouts(t);
}
bool ScriptedSerial::SetTimeouts(const os::CommTimeouts& t) {
  return !failSetTimeouts && Device::SetTimeouts(t);
}
bool ScriptedSerial::GetState(os::CommState* s) { return !failGetState && Device::GetState(s); }
bool ScriptedSerial::SetState(const os::CommState& s) {
  return !failSetState && Device::SetState(s);
}

bool ScriptedSerial::Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  ++reads;
  *bytesRead = 0;
  if (failRead) return false;
  if (pending.empty()) return true;
  Bytes& chunk = pending.front();
  const std::uint32_t n = chunk.size() < size ? static_cast<std::uint32_t>(chunk.size()) : size;
  if (n != 0) std::memcpy(buffer, chunk.data(), n);
  chunk.erase(chunk.begin(), chunk.begin() + n);
  if (chunk.empty()) pending.pop_front();
  *bytesRead = n;
  return true;
}

bool ScriptedSerial::Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) {
  *bytesWritten = 0;
  if (failWrite) return false;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  writes.emplace_back(p, p + size);
  *bytesWritten = size;
  Bytes reply = firmware.Handle(writes.back());
  if (answer && !reply.empty()) pending.push_back(std::move(reply));
  return true;
}

std::shared_ptr<ScriptedSerial> AddScriptedSerial(const std::string& name) {
  auto device = std::make_shared<ScriptedSerial>();
  os::fake::AddDevice(name, device);
  return device;
}

ScriptedLptBoard::ScriptedLptBoard(std::uint32_t base) : base_(base) {}

void ScriptedLptBoard::Install() {
  os::fake::SetDirectPorts({
      [this](std::uint32_t port, std::uint8_t value) { Write(port, value); },
      [](std::uint32_t, std::uint16_t) {},
      [this](std::uint32_t port) { return Read(port); },
      [](std::uint32_t) -> std::uint16_t { return 0xFFFF; },
  });
}

void ScriptedLptBoard::Write(std::uint32_t port, std::uint8_t value) {
  const std::uint32_t reg = port - base_;
  if (log) accesses.push_back({'W', reg, value});
  if (reg == 0) {
    data_ = value;
  } else if (reg == 0x402) {
    ecr = value;
  } else if (reg == 2) {
    control = value;
    // Every write of the strobe or the request value is a step, also when
    // a failed transfer left control at that value.
    if (value == 0x05) {
      // A byte from the host.
      if (strobesLeft == 0) return;
      if (strobesLeft > 0) --strobesLeft;
      incoming.push_back(data_);
      request_.push_back(data_);
      if (request_.size() >= 3 && request_.size() == request_[2] + 3u) {
        Bytes reply = firmware.Handle(request_);
        request_.clear();
        if (answer) outgoing.insert(outgoing.end(), reply.begin(), reply.end());
      }
      target_ = static_cast<std::uint8_t>(level_ ^ 0x80);
      due_ = delay;
    } else if (value == 0xA1) {
      // The host asks for the next byte or nibble.
      if (requestsLeft == 0) return;
      if (requestsLeft > 0) --requestsLeft;
      if (firmware.byteReplies) {
        if (outgoing.empty()) return;
        byteOut_ = outgoing.front();
        outgoing.pop_front();
        replyForms += 'B';
      } else if (phase_ == 0) {
        if (outgoing.empty()) return;
        current_ = outgoing.front();
        outgoing.pop_front();
        nibble_ = static_cast<std::uint8_t>(current_ & 0x0F);
        phase_ = 1;
        replyForms += 'N';
      } else {
        nibble_ = static_cast<std::uint8_t>(current_ >> 4);
        phase_ = 0;
      }
      target_ = static_cast<std::uint8_t>(level_ ^ 0x80);
      due_ = delay;
    }
  }
}

void ScriptedLptBoard::Step() {
  if (due_ < 0) return;
  if (due_ == 0) {
    level_ = target_;
    due_ = -1;
  } else {
    --due_;
  }
}

std::uint8_t ScriptedLptBoard::Read(std::uint32_t port) {
  const std::uint32_t reg = port - base_;
  std::uint8_t value = 0xFF;
  if (reg == 1) {
    Step();
    value = static_cast<std::uint8_t>(level_ | (nibble_ << 3));
  } else if (reg == 0) {
    value = byteOut_;
  }
  if (log) accesses.push_back({'R', reg, value});
  return value;
}

}  // namespace talvec::test
