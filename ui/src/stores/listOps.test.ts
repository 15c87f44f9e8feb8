import { describe, expect, it } from "vitest";
import { newPaths, swapAdjacent } from "./listOps";

describe("swapAdjacent", () => {
  const list = ["a", "b", "c"];
  it.each([
    { position: 0, step: 1, want: ["b", "a", "c"] },
    { position: 2, step: -1, want: ["a", "c", "b"] },
    { position: 0, step: -1, want: list },
    { position: 2, step: 1, want: list },
    { position: -1, step: 1, want: list },
  ])("position $position step $step", ({ position, step, want }) => {
    const got = swapAdjacent(list, position, step);
    expect(got).toEqual(want);
    expect(list).toEqual(["a", "b", "c"]);
    if (want === list) expect(got).toBe(list);
  });
});

it("newPaths keeps the first of repeats and leaves out listed paths", () => {
  expect(newPaths(["/b", "/a", "/b", "/c", "/a"], ["/c"])).toEqual(["/b", "/a"]);
});
