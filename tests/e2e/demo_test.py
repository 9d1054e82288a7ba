#!/usr/bin/env python3
"""scripts/demo started headless as a terminal job would be: it tells each part as it starts it and reaches
the launcher's sign-in page; keys and clicks through the X server sign in and start individual
recognition, whose main dialog connects to the camera, register a new user and change a setting; Ctrl-C (SIGINT to its process group) tells each part as
it stops it, the recognition program first, and after it nothing the demo started is left running, listening
or in shared memory. Each start saves its sign-in page among its step screenshots. Started again in
the same work folder, it signs in anew with the address and password remembered in the first run, the user
and the setting of the first run are still there, the camera recognises the user registered in the first run
(access monitoring logs the person by name), its screenshots replace the last run's and it prints nothing of
the shell's on its stop. Ctrl-C there while access monitoring runs closes the monitoring as its stop button
does: started a third time, the program shows no recovery box, and the log of the interrupted run holds each
of its lines once under its kept name.
Usage: demo_test.py SCRIPTS_DEMO BUILD_DIR"""
import os
import signal
import subprocess
import sys
import time

from desktop import Demo
from flow import AOKI, BABA, NEW_USER, UNKNOWN_PERSON, Flow, setting
from leftovers import Leftovers, verdict

FACE_THRESHOLD = 420  # the demo starts with 500
# What the demo tells it starts, in order, and what it tells it stops after the programs the launcher started.
STARTED_PARTS = ["the cameras", "the portal", "the screen", "the screenshots", "the secret store", "the launcher"]
STOPPED_PARTS = ["the launcher", "the screenshots", "the secret store", "the cameras and the portal", "the screen"]


def told(demo, verb, parts):
    """The lines in which the demo told it was starting or stopping a part, when they are not those parts in
    that order, else None."""
    lines = [line.strip() for line in open(demo.path("demo.log")) if line.startswith(f"demo: {verb} ")]
    if len(lines) == len(parts) and all(line.startswith(f"demo: {verb} {part}") for line, part in zip(lines, parts)):
        return None
    return lines


def users(work):
    """The user database of the demo's program folder: (id, name) of each user User.dat lists."""
    root = os.path.join(work, "app", "DB", "RegistData")
    listed = open(os.path.join(root, "User.dat"), encoding="utf-16").read().split()
    return [(n, open(os.path.join(root, n, "UserInfo.dat"), encoding="utf-16").read().split()[1]) for n in listed]


def presence_logs(work):
    """The files of the program folder's Log folder, each with its lines."""
    log_dir = os.path.join(work, "app", "Log")
    return {name: open(os.path.join(log_dir, name), "rb").read().decode("utf-16-le").splitlines()
            for name in sorted(os.listdir(log_dir))}


def interrupt(demo, program=None):
    """Ctrl-C in the demo's terminal (SIGINT to its process group), with the program the launcher started
    running or none; the Leftovers noted before, with a failure when the demo did not tell each part it
    stopped, in their order."""
    leftovers = Leftovers(demo)
    os.killpg(demo.sid, signal.SIGINT)
    pressed = time.monotonic()
    demo.wait_end()
    print(f"the demo stopped {time.monotonic() - pressed:.1f} s after Ctrl-C")
    parts = ([f"what the launcher started ({program})"] if program else []) + STOPPED_PARTS
    if (lines := told(demo, "starting", STARTED_PARTS)) is not None:
        leftovers.failures.append(f"the parts the demo told as it started them: {lines}, not {STARTED_PARTS}")
    if (lines := told(demo, "stopping", parts)) is not None:
        leftovers.failures.append(f"the parts the demo told as it stopped them: {lines}, not {parts}")
    return leftovers


def main():
    demo = Demo(sys.argv[1], sys.argv[2])
    flow = Flow(demo, "demo")

    def steps():
        launcher = flow.sign_in(remember_password=True)
        flow.choose_camera(launcher)
        program = flow.start_program(launcher, 0, "個人認証")
        flow.register_new_face(program)
        dialog = flow.measurement_dialog(program, "個人認証")
        flow.change_face_threshold(program, dialog, FACE_THRESHOLD)
        flow.close_measurement(dialog)
        return interrupt(demo, "Seelar")

    verdict(demo, steps, keep_work=True)

    # The same work folder again: the address and the password are remembered (the password in the secret
    # store), Enter alone signs in with this run's portal, the user registered and the setting changed in the
    # first run are kept, the screenshots are this run's alone, and the demo ends without a word of the shell's.
    again = Demo(sys.argv[1], sys.argv[2], work=demo.work)
    flow = Flow(again, "demo_again")

    def steps_again():
        launcher = flow.sign_in_remembered()
        threshold = setting(os.path.join(again.work, "app", "SettingParam"), "IndividualRecognition", "ThresholdFace")
        if threshold != str(FACE_THRESHOLD):
            again.fail(f"the face threshold set in the first run: {threshold}, not {FACE_THRESHOLD}")
        kept = users(again.work)
        if kept != [("000", "Aoki"), ("001", "Baba"), ("002", NEW_USER)]:
            again.fail(f"the users after the second start, {NEW_USER} registered in the first run: {kept}")
        # The camera knows the face registered in the first run: the person is logged by name.
        flow.choose_camera(launcher)
        program = flow.start_program(launcher, 1, "入退室管理")
        flow.monitor(program, [(10, []), (15, [UNKNOWN_PERSON]), (1, [])], [("2", NEW_USER)])
        # Monitoring again, people coming and going, and Ctrl-C while it runs.
        again.camera("vision scenes_clear", "vision loop on", f"vision people 10 {AOKI}", "vision people 5",
                     f"vision people 10 {BABA}", "vision people 5")
        flow.measurement_dialog(program, "入退室管理")
        running = os.path.join(again.work, "app", "Log", "TmpLog.csv")
        again.wait_until("departures in the running log",
                         lambda: os.path.exists(running) and len(open(running, "rb").read()) > 0)
        leftovers = interrupt(again, "Seelar")
        shots = os.path.join(again.work, "screenshots")
        older = [n for n in os.listdir(shots) if os.path.getmtime(os.path.join(shots, n)) < again.started]
        if older:
            leftovers.failures.append(f"screenshots of the last run left among this run's: {sorted(older)}")
        log = open(again.path("demo.log")).read()
        if "Terminated" in log:
            leftovers.failures.append(f"the shell's word on the stop in the demo's output: {log[-300:]}")
        return leftovers

    verdict(again, steps_again, keep_work=True)

    # Started a third time after the Ctrl-C: no recovery box at the start of monitoring, and every line of the
    # interrupted run once in a kept log. Then SIGINT to the recognition program itself while it monitors (as
    # Ctrl-C in its own terminal would be): it closes, and started again from the launcher it shows no box either.
    before = presence_logs(demo.work)
    third = Demo(sys.argv[1], sys.argv[2], work=demo.work)
    flow = Flow(third, "demo_third")
    running = os.path.join(third.work, "app", "Log", "TmpLog.csv")

    def monitoring_without_a_box(launcher):
        program = flow.start_program(launcher, 1, "入退室管理")
        third.camera("vision scenes_clear", "vision loop on", f"vision people 10 {AOKI}", "vision people 5")
        dialog = flow.measurement_dialog(program, "入退室管理")
        # The recovery box would show at the start of monitoring, before its first line.
        third.wait_until("a departure in the running log",
                         lambda: os.path.exists(running) and len(open(running, "rb").read()) > 0)
        if third.windows("Seelar"):
            flow.shot("unexpected_box")
            third.fail("a message box at the start of monitoring after a stop signal")
        return dialog

    def steps_third():
        if "TmpLog.csv" in before or any("_recovered" in name for name in before):
            third.fail(f"the presence log after Ctrl-C: {sorted(before)}")
        kept = [lines for name, lines in before.items() if name.startswith("AM_")]
        if len(kept) != 2 or not all(kept) or any(len(set(lines)) != len(lines) for lines in kept):
            third.fail(f"two kept logs, each line once, after Ctrl-C: {before}")
        launcher = flow.sign_in_remembered()
        flow.choose_camera(launcher)
        monitoring_without_a_box(launcher)
        seelar = subprocess.run(["pgrep", "-s", str(third.sid), "-x", "Seelar"], capture_output=True, text=True)
        told = open(running, "rb").read().decode("utf-16-le").splitlines()
        os.kill(int(seelar.stdout.split()[0]), signal.SIGINT)
        launcher = flow.program_ended("入退室管理")
        kept_now = presence_logs(third.work)
        if "TmpLog.csv" in kept_now or not any(set(told) <= set(lines) for lines in kept_now.values()):
            third.fail(f"the lines before SIGINT {told} not kept: {kept_now}")
        dialog = monitoring_without_a_box(launcher)
        flow.close_measurement(dialog)
        flow.close_program("入退室管理")
        after = presence_logs(third.work)
        if any(after[name] != lines for name, lines in before.items()) or "TmpLog.csv" in after:
            third.fail(f"the kept logs changed: {before} then {after}")
        if any("_recovered" in name for name in after) or len(after) != 4:
            third.fail(f"four kept logs and nothing recovered: {sorted(after)}")
        return interrupt(third)

    verdict(third, steps_third)


if __name__ == "__main__":
    main()
