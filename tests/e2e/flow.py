"""The steps of the suite as a user works it in real windows, each ended by a screenshot once the screen
holds still."""
import os
import time

from clip import ClipFrames, samples

# Where the controls sit in the client areas (the layouts of the launcher, the main dialog and the
# registration dialog at the demo's sizes).
LAUNCHER_CAMERA_BOX = (129, 29)
LAUNCHER_APP_BUTTONS = [(129, 78), (129, 118)]
LAUNCHER_SIGN_OUT = (129, 166)
LAUNCHER_FIRST_BUTTON_BOX = "60x6+99+75"  # inside the first program button; plain background on the sign-in page
MAIN_BUTTON_TOPS = [64, 112, 160]  # registration, start, live view; 24 high, centred
REGIST_ADD_USER = (842, 21)
REGIST_LIST_ROW_X, REGIST_LIST_FIRST_ROW_Y, REGIST_LIST_ROW_HEIGHT = 600, 41, 18
REGIST_REGISTER = (653, 336)
REGIST_PREVIEW = "480x270+16+8"
NAME_INPUT_OK = (103, 53)
MEASURE_START = (510, 673)  # individual recognition's start and stop button under the image
MEASURE_STOP = (40, 28)  # the menu strip's stop button, which closes the dialog
MEASURE_RESULT = "1000x60+70+4"  # the result text of the menu strip
MEASURE_SETTINGS_FROM_RIGHT, MEASURE_SETTINGS_Y = 36, 28  # the menu strip's settings button
SETTINGS_FACE_THRESHOLD = (173, 105)  # the settings dialog's first page: the threshold edit
SETTINGS_OK = (191, 268)
OK_BLUE, NG_RED = (0, 0, 255), (255, 0, 0)
# The camera's album holds users 0 Aoki and 1 Baba, registered from the faces of persons 0 and 1
# (testing/camera_sim/scenarios/front_door.txt); person 2 it does not know until the flow registers it.
AOKI, BABA, UNKNOWN_PERSON = 0, 1, 2
NEW_USER = "Chiba"
# What camera_sim streams: the middle one at the view's start, a smaller one when asked for less.
LIVE_CLIPS = ["clip_1280x720.h264", "clip_640x360.h264", "clip_176x144.h264"]
LIVE_MATCH = 9  # the view's colour conversion and scaling are not ffmpeg's: mean difference per value, of 255
FRONT_DOOR_MAC = "00-11-22-33-44-55"  # the camera with the people; the store room's is 66-77-88-99-AA-BB


def setting(path, section, key):
    """A value of an INI file as the programs keep it (ASCII in any of their encodings), None when missing."""
    try:
        raw = open(path, "rb").read()
    except OSError:
        return None
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8-sig")
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
        elif current == section and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1].strip()
    return None


class Flow:
    def __init__(self, demo, name):
        self.demo = demo
        self.name = name  # of the screenshots: BUILD_DIR/screenshots/<name>_<step>_<what>.png
        self.step = 0
        self.started = time.monotonic()

    def shot(self, name, still=True):
        """A screenshot, once the screen holds still unless it shows video."""
        if still:
            self.demo.settle(name)
        self.step += 1
        self.demo.save(f"{self.name}_{self.step:02d}_{name}.png")
        print(f"step {self.step}: {name} ({time.monotonic() - self.started:.1f} s)")

    def sign_in(self, remember_password=False):
        """Signs in by typing the address and the password (ticking the box to remember the password when
        asked), then Enter."""
        d = self.demo
        launcher = self.sign_in_page()
        d.key("ctrl+a")  # over the address a demo run in the same folder remembered
        d.type(launcher, "demo@example.com")
        d.key("Tab", "Tab")
        d.type(launcher, "demo-password")
        if remember_password:
            d.key("Tab", "space")
        self.shot("sign_in_filled")
        return self.signed_in(launcher)

    def sign_in_remembered(self):
        """Signs in with Enter alone: the address and the password are the remembered ones."""
        return self.signed_in(self.sign_in_page())

    def sign_in_page(self):
        d = self.demo
        launcher = d.window("Tillwork")
        d.wait_until("painted sign-in page", lambda: d.colours(launcher) > 8)
        self.shot("sign_in")
        # Its edit's cursor blinks all the while: the demo saves the page all the same.
        width, _, page = d.picture()
        saved = d.wait_until("the sign-in page among the demo's step screenshots", lambda: d.among_step_shots(width, page))
        print(f"the demo saved the sign-in page as {saved}")
        return launcher

    def signed_in(self, launcher):
        d = self.demo
        d.key("Return")
        # The page changes once the sign-in's wait dialog has closed; a screen that holds still proves nothing
        # while the dialog's animation stalls on a busy machine.
        d.wait_until("launcher page", lambda: not d.waiting("Tillwork") and self.launcher_page(launcher) and d.still())
        if len(d.windows("Tillwork")) > 1:  # a refusal's message box has the launcher's title
            d.fail("sign-in refused: the launcher shows a message box")
        self.shot("launcher_page")
        return launcher

    def launcher_page(self, launcher):
        """Whether the launcher shows its page of programs rather than the sign-in page."""
        return self.demo.colours(launcher, LAUNCHER_FIRST_BUTTON_BOX) > 2

    def choose_camera(self, launcher):
        """The account's two cameras are listed sorted, the store room's first and selected: the front door's,
        the second, is chosen from the opened list with the keyboard."""
        d = self.demo
        d.click(launcher, *LAUNCHER_CAMERA_BOX)
        self.shot("camera_list")
        d.key("Down", "Return")
        self.shot("camera_chosen")

    def check_chosen_camera(self):
        """The program runs with the chosen camera: the launcher remembers it and the program is connected to
        it alone."""
        d = self.demo
        ini = open(os.path.join(d.work, "app", "TillworkApp.ini"), "rb").read()
        ini = ini.decode("utf-16") if ini[:2] in (b"\xff\xfe", b"\xfe\xff") else ini.decode("utf-8")
        remembered = [line.split("=", 1)[1] for line in ini.splitlines() if line.startswith("SelectCamera=")]
        if remembered != [FRONT_DOOR_MAC]:
            d.fail(f"SelectCamera in TillworkApp.ini: {remembered}, not the chosen {FRONT_DOOR_MAC}")
        connections = {which: d.camera_connections(which) for which in ("camera", "store_camera")}
        if connections["camera"] < 1 or connections["store_camera"] != 0:
            d.fail(f"the program's connections to the front door and store room cameras: {connections}")

    def start_program(self, launcher, index, title):
        d = self.demo
        sent = d.camera_frames(0x10055)
        d.click(launcher, *LAUNCHER_APP_BUTTONS[index])
        program = d.window(title)
        # Connected: the detection settings of the mode (three vision commands) reached the camera and the
        # connect's wait dialog, which takes the input, has closed.
        d.wait_until(f"{title} connected",
                     lambda: d.camera_frames(0x10055) >= sent + 3 and not d.waiting("Seelar") and d.still())
        # The launcher hides once it has seen the program's window, which on a busy machine may be later.
        d.gone("Tillwork")
        # The program's main dialog has the focus, without a click on it: keys go there.
        d.wait_until(f"{title} the active window", lambda: d.active_window() == int(program))
        self.shot(f"program_{index + 1}")
        return program

    def measurement_dialog(self, program, title, by_keys=False):
        """The measurement dialog the main dialog's start button opens (it has the main dialog's title); by keys,
        the start button is reached with Tab from the registration button, which has the focus at first."""
        d = self.demo
        if by_keys:
            d.key("Tab", "space")
        else:
            self.main_button(program, 1)
        return d.wait_until(f"{title} measurement dialog",
                            lambda: next((w for w in d.windows(title) if w != program), None))

    def recognise(self, dialog, person, verdict, name):
        """One recognition run with the person alone in front of the camera, ended by OK or NG."""
        d = self.demo
        d.camera("vision scenes_clear", f"vision people 1 {person}")
        d.settle("the person shown")
        wait_dialog = d.watch_unmanaged()
        d.click(dialog, *MEASURE_START)
        colour = OK_BLUE if verdict == "OK" else NG_RED
        # A decided run is stopped under the program's wait dialog, which takes the input for the seconds it
        # shows: the step is over once that dialog has come and gone and the verdict shows. A screen that holds
        # still after the verdict is no sign, as the dialog may open later on a busy machine; and looks can miss
        # the dialog's seconds there, which the X server's report of its window does not.
        d.wait_until(f"{verdict} for person {person}, the run stopped",
                     lambda: wait_dialog.came_and_went() and not d.waiting("Seelar") and
                     d.shows_colour(dialog, MEASURE_RESULT, colour),
                     lambda: f"{wait_dialog}, wait dialog showing: {d.waiting('Seelar')}, verdict's colour: "
                             f"{d.shows_colour(dialog, MEASURE_RESULT, colour)}")
        wait_dialog.stop()
        self.shot(name)

    def change_face_threshold(self, program, dialog, value):
        """Types the face threshold into the settings dialog the measurement dialog's settings button opens and
        applies it with OK: the program sends it to the camera and stores it in SettingParam. The settings
        dialog has the wait dialog's blank caption: it is the window that becomes active once the recognition
        loop has stopped behind the wait dialog."""
        d = self.demo
        width, _ = d.size(dialog)
        d.click(dialog, width - MEASURE_SETTINGS_FROM_RIGHT, MEASURE_SETTINGS_Y)

        def settings_dialog():
            active = d.active_window()
            return active not in (0, int(program), int(dialog)) and not d.waiting("Seelar", besides=[active]) \
                and d.still() and d.active_window() == active and active
        settings = d.wait_until("settings dialog", settings_dialog)
        d.click(str(settings), *SETTINGS_FACE_THRESHOLD)
        d.key("ctrl+a")
        d.type(str(settings), str(value))
        self.shot("settings")
        d.click(str(settings), *SETTINGS_OK)
        path = os.path.join(d.work, "app", "SettingParam")
        d.wait_until("the threshold applied and stored",
                     lambda: setting(path, "IndividualRecognition", "ThresholdFace") == str(value) and
                     d.active_window() == int(dialog) and not d.waiting("Seelar") and d.still())
        self.shot("settings_applied")

    def close_measurement(self, dialog):
        d = self.demo
        d.click(dialog, *MEASURE_STOP)
        d.wait_until("measurement dialog closed", lambda: dialog not in d.windows(".*"))

    def main_button(self, program, index):
        width, _ = self.demo.size(program)
        self.demo.click(program, width // 2, MAIN_BUTTON_TOPS[index] + 12)

    def answer_box(self, name):
        """The program's message box: screenshot, then Enter on its OK button."""
        d = self.demo
        d.window("Seelar")
        self.shot(name)
        d.key("Return")
        d.gone("Seelar")

    def register_new_face(self, program):
        d = self.demo
        d.camera("vision scenes_clear", f"vision people 1 {UNKNOWN_PERSON}")
        self.main_button(program, 0)
        regist = d.window("顔登録")
        d.wait_until("camera picture in the preview", lambda: d.colours(regist, REGIST_PREVIEW) > 8)
        self.shot("registration")
        d.click(regist, *REGIST_ADD_USER)
        name_input = d.window("名前入力")
        d.key("ctrl+a")
        d.type(name_input, NEW_USER)
        self.shot("name_input")
        d.click(name_input, *NAME_INPUT_OK)
        d.gone("名前入力")
        self.answer_box("name_set")
        d.click(regist, REGIST_LIST_ROW_X, REGIST_LIST_FIRST_ROW_Y + 2 * REGIST_LIST_ROW_HEIGHT)
        self.shot("new_user_selected")
        d.click(regist, *REGIST_REGISTER)
        self.answer_box("face_registered")
        self.shot("registration_done")
        saves = int(d.camera("vision saves")[0].split()[1])
        d.close("顔登録")
        d.gone("顔登録")
        d.wait_until("album saved on the camera", lambda: int(d.camera("vision saves")[0].split()[1]) > saves)
        user_info = os.path.join(d.work, "app", "DB", "RegistData", "002", "UserInfo.dat")
        lines = open(user_info, encoding="utf-16").read().split()
        if lines != ["2", NEW_USER, "0"]:
            d.fail(f"the new user in the PC database: {lines}")

    def live_view(self, program):
        d = self.demo
        self.main_button(program, 2)
        view = d.window("Live View")
        width, height = d.size(view)
        centre = f"{width // 2}x{height // 2}+{width // 4}+{height // 4}"
        d.wait_until("the clip in the live view", lambda: d.colours(view, centre) > 64)
        # The clip shows before the start has had its answer; until then the view is closed to the user.
        d.wait_until("the live start's end", lambda: not d.waiting("Seelar"))
        self.shot("live_view", still=False)
        self.check_live_pictures(view, width, height)
        d.close("Live View")
        d.gone("Live View")

    def check_live_pictures(self, view, width, height):
        """The view shows the camera's clip, frame by frame: two pictures taken one after the other are each a
        frame of the clip, two different frames, and they differ from each other where those frames do."""
        d = self.demo
        shown_width, shown_height, _ = d.picture(view)
        clips = ClipFrames([os.path.join(d.source, "testing", "media", c) for c in LIVE_CLIPS], (width, height),
                           (shown_width, shown_height))

        def picture():
            w, h, rgb = d.picture(view)
            if (w, h) != (shown_width, shown_height):
                d.fail(f"the live view shows {w} x {h} of itself, then {shown_width} x {shown_height}")
            shown = samples(rgb, w, w, h)
            return (shown, *clips.nearest(shown), rgb)
        first, i, error_i, first_rgb = picture()

        def another_frame():
            shown = picture()
            return shown if shown[1] != i else None
        second, j, error_j, second_rgb = d.wait_until("a later frame of the clip", another_frame)
        moving = clips.moving(i, j)
        moved = sum(abs(first[k] - second[k]) for k in moving) / max(1, len(moving))
        print(f"live view: the {clips.names[i]} and the {clips.names[j]}, {error_i:.1f} and {error_j:.1f} apart "
              f"from them; {moved:.0f} apart where they differ ({len(moving)} samples)")
        if max(error_i, error_j) > LIVE_MATCH:
            for n, rgb in enumerate((first_rgb, second_rgb)):
                d.save_picture(f"{self.name}_live_view_{n + 1}.png", shown_width, shown_height, rgb)
            d.fail(f"the live view shows no frame of the clips: {error_i:.1f}, {error_j:.1f} from the "
                   f"{clips.names[i]}, the {clips.names[j]}")
        if not moving or moved < 24:
            d.fail(f"the live view's pictures do not move where the clip does: {moved:.1f} over {len(moving)}")

    def monitor(self, program, scene=None, people=None):
        """Access monitoring over a scripted scene: (detections, persons in view) one after the other; by default
        Aoki arrives, Chiba joins, Aoki leaves, Baba joins, Chiba leaves, Baba leaves. Closing the dialog keeps the
        presence log of the run, which holds one line for each of the people: (user id, name)."""
        d = self.demo
        log_dir = os.path.join(d.work, "app", "Log")
        if scene is None:
            scene = [(10, []), (15, [AOKI]), (15, [AOKI, UNKNOWN_PERSON]), (15, [UNKNOWN_PERSON]),
                     (15, [UNKNOWN_PERSON, BABA]), (15, [BABA]), (1, [])]
            people = [("0", "Aoki"), ("1", "Baba"), ("2", NEW_USER)]
        d.camera("vision scenes_clear", *(f"vision people {n} {' '.join(map(str, who))}" for n, who in scene))
        dialog = self.measurement_dialog(program, "入退室管理")
        running = os.path.join(log_dir, "TmpLog.csv")

        def departures():
            try:
                return len(open(running, "rb").read().decode("utf-16-le").splitlines())
            except OSError:
                return 0

        d.wait_until("the first departure", lambda: departures() >= 1)
        self.shot("monitoring", still=False)
        d.wait_until(f"{len(people)} departures in the presence log", lambda: departures() >= len(people))
        self.shot("monitoring_done")
        self.close_measurement(dialog)
        kept = d.wait_until("kept presence log", lambda: [f for f in os.listdir(log_dir) if f.startswith("AM_")])
        lines = open(os.path.join(log_dir, kept[0]), "rb").read().decode("utf-16-le").splitlines()
        logged = [(line.split(",")[3], line.split(",")[4]) for line in lines]
        if sorted(logged) != sorted(people) or os.path.exists(running):
            d.fail(f"presence log {kept[0]}: {lines}")
        for line in lines:
            fields = line.split(",")
            # Times are to the second, and with the loop at the camera's rate a stay of 30 frames can be
            # shorter than one.
            if fields[2] < fields[1]:
                d.fail(f"a departure before its arrival: {line}")
        print(f"presence log {kept[0]}:", *lines, sep="\n  ")

    def close_program(self, title):
        self.demo.close(title)
        return self.program_ended(title)

    def program_ended(self, title):
        """The program's window gone (closed, or ended by a signal): the launcher back and free again; returns its
        window."""
        d = self.demo
        d.gone(title)
        d.window("Tillwork")
        # The launcher shows itself when the program lets go of the hand-off, then holds its wait dialog, which
        # takes the input, until it has reaped the program; a wait dialog not yet drawn is no proof it is over.
        d.wait_until(f"{title} reaped", lambda: not d.has_process("Seelar"))
        d.wait_until("launcher free", lambda: not d.waiting("Tillwork") and d.still())
        launcher = int(d.window("Tillwork"))
        d.wait_until("the launcher the active window again", lambda: d.active_window() == launcher)
        self.shot(f"closed_{title}")
        return d.window("Tillwork")

    def sign_out(self, launcher):
        d = self.demo
        d.click(launcher, *LAUNCHER_SIGN_OUT)
        d.wait_until("sign-in page again",
                     lambda: not d.waiting("Tillwork") and not self.launcher_page(launcher) and d.still())
        self.shot("signed_out")
