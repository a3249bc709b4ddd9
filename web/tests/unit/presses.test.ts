import { describe, expect, it } from "vitest";
import { judgePress, type Press, type PressSequence } from "../../src/components/presses";

type Step = [by: Press["by"], at: number, repeat: boolean, meaning: string];

/** Runs the presses of one button in order; answers which of them acted. */
function acted(steps: Step[]): boolean[] {
  let sequence: PressSequence | null = null;
  return steps.map(([by, at, repeat, meaning]) => {
    const verdict = judgePress(sequence, { by, at, repeat, meaning });
    sequence = verdict.sequence;
    return verdict.acts;
  });
}

describe("a press on a button", () => {
  it.each<[string, Step[], boolean[]]>([
    ["Enter twice at once on Start that became Stop", [["Enter", 0, false, "start"], ["Enter", 100, false, "stop"]], [true, false]],
    ["Enter again once the double-press time is over", [["Enter", 0, false, "start"], ["Enter", 600, false, "stop"]], [true, true]],
    // The window counts from the first press, not the latest: pressing every 300 ms is held only once.
    ["Enter every 300 ms on an armed Delete", [["Enter", 0, false, "arm"], ["Enter", 300, false, "confirm"], ["Enter", 600, false, "confirm"]], [true, false, true]],
    ["Enter held down: its own repeats carry the sequence on", [["Enter", 0, false, "start"], ["Enter", 400, true, "stop"], ["Enter", 800, true, "stop"]], [true, false, false]],
    ["Enter held on a button whose meaning stays", [["Enter", 0, false, "add"], ["Enter", 30, true, "add"]], [true, true]],
    ["a repeat of a press the button never took", [["Enter", 0, true, "stop"]], [false]],
    ["Enter then Space at once: two keys, two presses", [["Enter", 0, false, "play"], [" ", 100, false, "stop"]], [true, true]],
    ["a click then Enter at once", [["pointer", 0, false, "start"], ["Enter", 100, false, "stop"]], [true, true]],
    ["the second click of a double-click after Play became Cancel", [["pointer", 0, false, "play"], ["pointer", 150, true, "stop"]], [true, false]],
    ["two single clicks at once: the platform saw no double-click", [["pointer", 0, false, "arm"], ["pointer", 150, false, "confirm"]], [true, true]],
  ])("%s", (_, steps, expected) => {
    expect(acted(steps)).toEqual(expected);
  });
});
