#!/usr/bin/env python3
"""scripts/demo started headless as a terminal job would be: it reaches the launcher's sign-in page; keys
and clicks through the X server sign in and start individual recognition, whose main dialog connects to
the camera; after Ctrl-C (SIGINT to its process group) nothing it started, the recognition program
included, is left running, listening or in shared memory. Usage: demo_test.py SCRIPTS_DEMO BUILD_DIR"""
import os
import signal
import sys

from desktop import Demo
from flow import Flow
from leftovers import Leftovers, verdict


def main():
    demo = Demo(sys.argv[1], sys.argv[2])
    flow = Flow(demo, "demo")

    def steps():
        launcher = flow.sign_in()
        flow.choose_camera(launcher)
        flow.start_program(launcher, 0, "個人認証")
        leftovers = Leftovers(demo)
        os.killpg(demo.sid, signal.SIGINT)  # what Ctrl-C in the demo's terminal sends
        demo.wait_end()
        return leftovers

    verdict(demo, steps)


if __name__ == "__main__":
    main()
