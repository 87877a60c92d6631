"""Opens a page of qrtool view in headless Chromium and reports what it shows, one
"key value..." line each, for the test program to judge.

Usage: page_check.py PAGE SCREENSHOT RECORDING SEEK_S LAT LON
       page_check.py --names PAGE   (the page's title and the loaded recording's name, a line each)
"""
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--window-size=1280,1400",
         # Chromium gives every file:// address an origin of its own, so a picture of the video
         # beside the page would taint the canvas it is drawn to; the test reads its pixels.
         "--allow-file-access-from-files"]

# Waits for the video to finish a seek (or to have loaded) and calls back.
WAIT_SEEKED = """
const done = arguments[arguments.length - 1];
const v = document.getElementById("video");
if (!v.seeking && v.readyState >= 2) { done(v.currentTime); return; }
const ready = () => { if (!v.seeking && v.readyState >= 2) { done(v.currentTime); } };
v.addEventListener("seeked", ready);
v.addEventListener("canplay", ready);
"""


def open_browser():
    profile = tempfile.mkdtemp(prefix="qrview-chromium-")
    options = webdriver.ChromeOptions()
    for flag in FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    driver.set_script_timeout(60)
    return driver, profile


def names(page):
    driver, profile = open_browser()
    try:
        driver.get("file://" + page)
        print(driver.title)
        print(driver.execute_script("return document.getElementById('rec-name').textContent;"))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if sys.argv[1] == "--names":
        names(sys.argv[2])
        return
    page, screenshot, name, seek_s, lat, lon = sys.argv[1:7]
    driver, profile = open_browser()
    try:
        driver.get("file://" + page)
        index = driver.execute_script(
            "return qrview.data.recordings.findIndex((r) => r.name === arguments[0]);", name)
        print("index", index)
        driver.execute_script("qrview.load(arguments[0]);", index)
        WebDriverWait(driver, 60).until(lambda d: d.execute_script(
            "return document.getElementById('video').readyState >= 2;"))
        print("duration", driver.execute_script("return document.getElementById('video').duration;"))
        print("data_duration", driver.execute_script("return qrview.data.recordings[arguments[0]].duration;", index))
        driver.save_screenshot(screenshot)

        # A frame of the video drawn to a canvas: the spread of its pixel values.
        print("frame_spread", driver.execute_script("""
            const v = document.getElementById("video");
            const c = document.createElement("canvas");
            c.width = 64; c.height = 48;
            const g = c.getContext("2d");
            g.drawImage(v, 0, 0, c.width, c.height);
            const px = g.getImageData(0, 0, c.width, c.height).data;
            let lo = 255, hi = 0;
            for (let i = 0; i < px.length; i += 4) for (let k = 0; k < 3; ++k) { lo = Math.min(lo, px[i + k]); hi = Math.max(hi, px[i + k]); }
            return hi - lo;"""))

        # Seek: the track marker and the chart cursor follow.
        driver.execute_script("document.getElementById('video').currentTime = Number(arguments[0]);", seek_s)
        print("seeked", driver.execute_async_script(WAIT_SEEKED))
        print("marker", *driver.execute_script("""
            const m = document.getElementById("track-marker");
            return [m.getAttribute("cx"), m.getAttribute("cy"), m.getAttribute("visibility")];"""))
        print("expected_marker", *driver.execute_script(
            "return qrview.project(Number(arguments[0]), Number(arguments[1]));", lat, lon))
        print("speed_cursor", driver.execute_script(
            "return document.getElementById('speed-chart-cursor').getAttribute('x1');"))

        # A click on the speed chart, a quarter of the way along, seeks there.
        chart = driver.find_element(By.ID, "speed-chart")
        width = chart.size["width"]
        ActionChains(driver).move_to_element_with_offset(chart, round(width * 0.25 - width / 2), 0).click().perform()
        print("clicked_fraction", (round(width * 0.25 - width / 2) + width / 2) / width)
        print("after_click", driver.execute_async_script(WAIT_SEEKED))

        mark = driver.find_elements(By.ID, "impact-chart-event")
        print("event_mark", mark[0].get_attribute("x1") if mark else "none")

        errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        print("console_errors", len(errors))
        for e in errors:
            print("console", e)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
