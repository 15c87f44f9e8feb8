import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { job } from "../test/fixtures";
import { resetStores } from "../test/reset";
import { useJobStore } from "./jobStore";

const jobs = () => useJobStore.getState();

beforeEach(() => resetStores());

async function loaded(list: ReturnType<typeof job>[]) {
  installFakeHost({ list_jobs: () => list });
  await jobs().load();
}

describe("JobStore", () => {
  it("loads an empty list", async () => {
    await loaded([]);
    expect(jobs().items).toEqual({});
    expect(jobs().order).toEqual([]);
  });

  it("loads jobs in the reply's order, done ones complete", async () => {
    await loaded([job("c", { status: "done" }), job("b", { status: "running" }), job("a")]);
    expect(jobs().order).toEqual(["c", "b", "a"]);
    expect(jobs().items.c).toMatchObject({ percent: 100, seconds: 0 });
    expect(jobs().items.b).toMatchObject({ percent: null, seconds: 0 });
  });

  it("replaces what events put in the list before the reply arrived", async () => {
    useJobStore.setState({ items: { x: { ...job("x"), percent: null, seconds: 0 } }, order: ["x"] });
    await loaded([job("a")]);
    expect(jobs().order).toEqual(["a"]);
  });

  it("removes a job once the back end deleted it", async () => {
    await loaded([job("b"), job("a")]);
    const host = installFakeHost({ delete_job: () => null });
    await jobs().remove("b");
    expect(host.calls).toEqual([{ cmd: "delete_job", args: { id: "b" } }]);
    expect(jobs().order).toEqual(["a"]);
    expect(Object.keys(jobs().items)).toEqual(["a"]);
  });

  it("keeps the job when the delete fails, and passes the failure on", async () => {
    await loaded([job("a")]);
    installFakeHost({
      delete_job: () => {
        throw "database is locked";
      },
    });
    await expect(jobs().remove("a")).rejects.toBe("database is locked");
    expect(jobs().order).toEqual(["a"]);
  });

  it("still asks the back end to delete an id it does not hold", async () => {
    await loaded([job("a")]);
    const before = jobs();
    const host = installFakeHost({ delete_job: () => null });
    await jobs().remove("zz");
    expect(host.calls).toEqual([{ cmd: "delete_job", args: { id: "zz" } }]);
    expect(jobs()).toBe(before);
  });

  it("clears finished jobs and keeps the active ones in their order", async () => {
    await loaded([
      job("e", { status: "running" }),
      job("d", { status: "done" }),
      job("c", { status: "queued" }),
      job("b", { status: "failed" }),
      job("a", { status: "cancelled" }),
    ]);
    installFakeHost({ clear_finished: () => null });
    await jobs().clearFinished();
    expect(jobs().order).toEqual(["e", "c"]);
    expect(Object.keys(jobs().items).sort()).toEqual(["c", "e"]);
  });

  it("keeps every job when clearing fails", async () => {
    await loaded([job("b", { status: "done" }), job("a")]);
    installFakeHost({
      clear_finished: () => {
        throw "busy";
      },
    });
    await expect(jobs().clearFinished()).rejects.toBe("busy");
    expect(jobs().order).toEqual(["b", "a"]);
  });
});
