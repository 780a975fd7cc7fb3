import { test, screenshotDir } from './fixtures';
test('scratch', async ({ page, pageUrl }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => errors.push(m.text()));
  await page.goto(pageUrl);
  await page.waitForTimeout(500);
  await page.screenshot({ path: screenshotDir + '/scratch.png', fullPage: true });
  console.log(errors.join('\n'));
});
