#include "bridge/poll_rhythm.h"

namespace tw {

void NoteArrival(PollRhythm& rhythm, PollClock::time_point now) {
  const PollClock::duration gap = now - rhythm.lastArrival;
  rhythm.lastArrival = now;
  // Messages taken together or right after each other (a burst, a stream) say nothing of the
  // rhythm; a long pause ends it.
  if (gap > kLongestRhythm) {
    rhythm.interval = {};
  } else if (gap > kAnswerWindow) {
    rhythm.interval = rhythm.interval == PollClock::duration{} ? gap : rhythm.interval + (gap - rhythm.interval) / 8;
  }
}

std::chrono::microseconds PollWait(const PollRhythm& rhythm, PollClock::time_point lastOutgoing,
                                   PollClock::time_point now) {
  if (now - lastOutgoing < kAnswerWindow || now - rhythm.lastArrival < kStreamWindow) return kFastPoll;
  if (rhythm.interval != PollClock::duration{}) {
    const PollClock::time_point expected = rhythm.lastArrival + rhythm.interval;
    if (now >= expected - kRhythmMargin && now <= expected + kRhythmMargin) return kFastPoll;
  }
  return kIdlePoll;
}

}  // namespace tw
