import type { Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { levelTable } from '../../src/lib/rules';
import { expect, screenshotDir, test } from './fixtures';

const artSources = join(dirname(fileURLToPath(import.meta.url)), '../../../tools/art/svg');

// Independent tests: spread them over the workers.
test.describe.configure({ mode: 'parallel' });

// The window sizes the page must look finished at: the default window, the
// wide band, the medium band, the narrow layout and the minimum (low) window.
const sizes = [
  { width: 1180, height: 720 },
  { width: 1450, height: 800 },
  { width: 900, height: 700 },
  { width: 700, height: 900 },
  { width: 1180, height: 560 }
];

const namedImages = [
  '/velmora-launcher-icon.png',
  '/game-yard-original.png',
  '/game-yard-map.png',
  '/game-champion-selection.png',
  '/game-monster-champions.png',
  '/commander-portrait.webp',
  ...Array.from({ length: 17 }, (_, i) => `/portraits/C${i + 1}.jpg`)
];

async function openPage(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await expect(page.locator('.command-center')).toBeVisible();
  await expect(page.locator('.auth-loading')).toHaveCount(0);
  // Let the mount calls of the preview answer before anything is measured.
  await expect(page.locator('.game-meta, .launcher-login').first()).toBeVisible();
}

/**
 * Image requests that did not bring an image. The test server answers an
 * unknown path with the page document, as the launcher does, so a missing
 * file shows as a wrong content type rather than a 404.
 */
function watchImages(page: Page): string[] {
  const bad: string[] = [];
  page.on('response', (response) => {
    if (response.request().resourceType() !== 'image') return;
    const type = response.headers()['content-type'] ?? '';
    if (response.status() !== 200 || !type.startsWith('image/')) bad.push(`${response.url()} (${type})`);
  });
  page.on('requestfailed', (request) => {
    if (request.resourceType() === 'image') bad.push(`${request.url()} failed`);
  });
  return bad;
}

async function signIn(page: Page, email = 'commander@example.com'): Promise<void> {
  await page.getByLabel('Email address').fill(email);
  await page.getByLabel('Password').fill('yard-secret');
  await page.getByRole('button', { name: /Sign in and continue/ }).click();
  await expect(page.locator('.player-card')).toBeVisible();
}

async function shoot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: join(screenshotDir, `${name}.png`), animations: 'disabled' });
}

/**
 * Elements that stick out of the window, or whose content is wider than their
 * own box (text pushed out of a button, a card or the panel). Content inside a
 * scrolling box only counts when the box would scroll sideways; decorative
 * layers hidden from assistive technology are left out.
 */
async function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const problems: string[] = [];
    const width = window.innerWidth;
    const height = window.innerHeight;
    const fixedHeight = width >= 800;
    const root = document.scrollingElement as HTMLElement;
    if (root.scrollWidth > width) problems.push(`page scrolls sideways (${root.scrollWidth} > ${width})`);
    if (fixedHeight && root.scrollHeight > height)
      problems.push(`page scrolls down (${root.scrollHeight} > ${height})`);

    const describe = (element: Element) =>
      element.tagName.toLowerCase() +
      (element.id ? `#${element.id}` : '') +
      [...element.classList].map((name) => `.${name}`).join('') +
      ` "${(element.textContent ?? '').trim().slice(0, 30)}"`;
    const scrolls = (element: Element) => {
      const style = getComputedStyle(element);
      return /auto|scroll/.test(style.overflowY) || /auto|scroll/.test(style.overflowX);
    };

    for (const element of document.body.querySelectorAll('*')) {
      if (element.closest('[aria-hidden="true"], svg, .embers, .yard-art')) continue;
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const style = getComputedStyle(element);
      if (style.visibility === 'hidden' || style.clipPath.startsWith('inset(50%')) continue;

      let scroller: Element | null = element.parentElement;
      while (scroller && scroller !== document.body && !scrolls(scroller)) scroller = scroller.parentElement;
      const inScroller = scroller !== null && scroller !== document.body;

      if (!inScroller) {
        if (box.left < -0.5 || box.right > width + 0.5)
          problems.push(`${describe(element)} sticks out sideways (${box.left}..${box.right})`);
        if (fixedHeight && (box.top < -0.5 || box.bottom > height + 0.5))
          problems.push(`${describe(element)} sticks out below (${box.top}..${box.bottom})`);
      }
      if (scrolls(element) && element.scrollWidth > element.clientWidth + 1)
        problems.push(`${describe(element)} scrolls sideways`);

      // Content wider than its box (text pushed out of a button, a card or a column).
      if (style.display !== 'inline' && element.scrollWidth > element.clientWidth + 1)
        problems.push(`${describe(element)} content overflows its box (${element.scrollWidth} > ${element.clientWidth})`);
    }
    return problems;
  });
}

/** Text boxes in the control panel that overlap the game progress bar. */
async function textOverProgress(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const bar = document.querySelector('.progress-block progress');
    if (!bar) return ['no progress bar'];
    const b = bar.getBoundingClientRect();
    const hits: string[] = [];
    const walker = document.createTreeWalker(document.querySelector('.control-panel')!, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent!.trim() === '') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        const overlap = r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top;
        if (overlap) hits.push(`"${node.textContent!.trim()}" overlaps the progress bar`);
      }
    }
    return hits;
  });
}

test.describe('page layout', () => {
  for (const size of sizes) {
    const label = `${size.width}x${size.height}`;

    test(`${label}: signed out, signed in, installing and with a dialog open, nothing overflows`, async ({
      page,
      pageUrl
    }) => {
      const badImages = watchImages(page);
      await page.setViewportSize(size);
      await openPage(page, pageUrl);
      expect(await overflowing(page), 'signed out').toEqual([]);
      await shoot(page, `${label}-signed-out`);

      await signIn(page);
      expect(await overflowing(page), 'signed in').toEqual([]);
      await shoot(page, `${label}-signed-in`);

      // The simulated install shows its progress block for about 1.4 s.
      await page.locator('.play-controls .primary-action').click();
      await expect(page.locator('.progress-block progress')).toBeVisible();
      expect(await textOverProgress(page)).toEqual([]);
      expect(await overflowing(page), 'installing').toEqual([]);
      await shoot(page, `${label}-installing`);
      await expect(page.locator('.progress-block')).toHaveCount(0, { timeout: 5_000 });

      await page.getByRole('button', { name: 'Open launcher settings' }).click();
      await expect(page.getByRole('dialog')).toBeVisible();
      await page.getByText('Advanced update settings').click();
      expect(await overflowing(page), 'settings dialog').toEqual([]);
      await shoot(page, `${label}-settings`);
      await page.getByRole('button', { name: 'Close dialog' }).click();

      // The other three dialogs, opened the ways a player opens them.
      const dialogs = [
        { name: 'monsters', open: page.locator('.yard-card').nth(1) },
        { name: 'whats-new', open: page.locator('.yard-card').nth(0) },
        { name: 'community', open: page.locator('.nav-item').nth(2) }
      ];
      for (const dialog of dialogs) {
        await dialog.open.click();
        await expect(page.getByRole('dialog')).toBeVisible();
        if (dialog.name === 'monsters')
          await expect(page.locator('.spotlight-art')).toHaveJSProperty('complete', true);
        expect(await overflowing(page), `${dialog.name} dialog`).toEqual([]);
        // Blurred backdrops are slow to capture: these only in the default window.
        if (size.width === 1180 && size.height === 720) await shoot(page, `${label}-${dialog.name}`);
        await page.keyboard.press('Escape');
        await expect(page.getByRole('dialog')).toHaveCount(0);
      }
      expect(badImages).toEqual([]);
    });
  }

  test('an unlinked account with a code, an error line and a long name only scrolls the panel', async ({
    page,
    pageUrl
  }) => {
    await page.setViewportSize({ width: 1180, height: 560 });
    await openPage(page, pageUrl);
    await signIn(page, 'unverified-commander-with-a-remarkably-long-address@example.com');
    await page.getByRole('button', { name: 'Get verification code' }).click();
    await expect(page.locator('#launcher-verification-code')).toBeVisible();
    // A long unbroken error text, as the launcher may send one.
    await page.evaluate(() => {
      const line = document.createElement('p');
      line.className = 'form-feedback error';
      line.textContent = 'Could not reach https://releases.example.invalid/' + 'x'.repeat(120);
      document.querySelector('.control-panel')!.append(line);
    });
    expect(await overflowing(page)).toEqual([]);
    const panel = page.locator('.control-panel');
    const scroll = await panel.evaluate((el) => ({ height: el.scrollHeight, client: el.clientHeight }));
    expect(scroll.height).toBeGreaterThan(scroll.client);
    await shoot(page, '1180x560-verification');
  });

  test('the named images load', async ({ page, pageUrl }) => {
    await openPage(page, pageUrl);
    const failed = await page.evaluate(async (paths) => {
      const bad: string[] = [];
      await Promise.all(
        paths.map(async (path) => {
          const image = new Image();
          image.src = path;
          try {
            await image.decode();
            if (image.naturalWidth === 0) bad.push(path);
          } catch {
            bad.push(path);
          }
        })
      );
      return bad;
    }, namedImages);
    expect(failed).toEqual([]);

    // The style sheet and the page point at those same files.
    const backgrounds = await page.evaluate(() =>
      ['.yard-art', '.card-art.outpost', '.card-art.monster'].map(
        (selector) => getComputedStyle(document.querySelector(selector)!).backgroundImage
      )
    );
    expect(backgrounds[0]).toContain('/game-yard-original.png');
    expect(backgrounds[1]).toContain('/game-yard-map.png');
    expect(backgrounds[2]).toContain('/game-champion-selection.png');
    await expect(page.locator('link[rel="icon"]')).toHaveAttribute('href', /velmora-launcher-icon\.png$/);

    await signIn(page);
    for (const image of await page.locator('.control-panel img').all()) {
      await expect(image).toHaveJSProperty('complete', true);
      expect(await image.evaluate((el: HTMLImageElement) => el.naturalWidth)).toBeGreaterThan(0);
    }
  });
});

test('each level portrait is drawn for its row: the badge names the row\'s first level, the chevrons rise', async ({
  page,
  pageUrl
}) => {
  await openPage(page, pageUrl);
  const rows = levelTable.map((row) => ({ ...row, svg: readFileSync(join(artSources, `portrait-${row.id}.svg`), 'utf8') }));
  const drawn = rows.map(({ svg }) => ({
    badge: /<text class="badge"[^>]*>(\d+)<\/text>/.exec(svg)?.[1],
    chevrons: (svg.match(/class="chevron"/g) ?? []).length
  }));
  expect(drawn.map((d) => d.badge)).toEqual(levelTable.map((row) => String(row.from)));
  for (let i = 1; i < drawn.length; i++) expect(drawn[i].chevrons).toBeGreaterThanOrEqual(drawn[i - 1].chevrons);
  expect(drawn.at(-1)!.chevrons).toBeGreaterThan(drawn[0].chevrons);

  // The images the page shows are those drawings: each file against its own
  // drawing, and against the drawing of the next row.
  const differences = await page.evaluate(async (rows) => {
    const pixels = async (src: string) => {
      const image = new Image();
      image.src = src;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 160;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0, 160, 160);
      // The badge corner in 5 by 5 blocks: the shapes, not how each renderer
      // smooths their edges.
      const data = context.getImageData(100, 10, 50, 50).data;
      const blocks = new Float64Array(10 * 10 * 3);
      for (let y = 0; y < 50; y++)
        for (let x = 0; x < 50; x++)
          for (let c = 0; c < 3; c++) blocks[(Math.floor(y / 5) * 10 + Math.floor(x / 5)) * 3 + c] += data[(y * 50 + x) * 4 + c] / 25;
      return blocks;
    };
    const difference = (a: Float64Array, b: Float64Array) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0) / a.length;
    const drawings = await Promise.all(rows.map((row) => pixels('data:image/svg+xml,' + encodeURIComponent(row.svg))));
    return Promise.all(
      rows.map(async (row, i) => {
        const file = await pixels(`/portraits/${row.id}.jpg`);
        return { own: difference(file, drawings[i]), next: difference(file, drawings[(i + 1) % rows.length]) };
      })
    );
  }, rows);
  differences.forEach(({ own, next }, i) => {
    expect(own, `${levelTable[i].id} against its drawing`).toBeLessThan(5.5);
    expect(next, `${levelTable[i].id} against the next row's drawing`).toBeGreaterThan(10);
  });
});

test.describe('width bands', () => {
  // Sidebar and control-panel columns; the stage takes the rest.
  const bands = [
    { width: 1450, sidebar: 200, panel: 320 },
    { width: 1449, sidebar: 178, panel: 282 },
    { width: 1180, sidebar: 178, panel: 282 },
    { width: 1021, sidebar: 178, panel: 282 },
    { width: 1020, sidebar: 150, panel: 260 },
    { width: 800, sidebar: 150, panel: 260 },
    { width: 799, sidebar: 76, panel: null }
  ];

  test('the columns follow the window width', async ({ page, pageUrl }) => {
    await page.setViewportSize({ width: 1180, height: 720 });
    await openPage(page, pageUrl);
    for (const band of bands) {
      await page.setViewportSize({ width: band.width, height: 720 });
      const layout = await page.evaluate(() => {
        const root = document.querySelector('.command-center')!;
        const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
        return {
          columns: getComputedStyle(root).gridTemplateColumns.split(' ').map(parseFloat),
          rootHeight: root.getBoundingClientRect().height,
          sidebar: box('.sidebar'),
          stage: box('.yard-stage'),
          panel: box('.control-panel'),
          scrollHeight: document.scrollingElement!.scrollHeight
        };
      });
      const frame = 5 * 2;
      if (band.panel !== null) {
        expect(layout.columns, `${band.width} px`).toEqual([
          band.sidebar,
          band.width - frame - band.sidebar - band.panel,
          band.panel
        ]);
        expect(layout.sidebar.width).toBe(band.sidebar);
        // Three columns side by side, exactly as high as the window.
        expect(layout.rootHeight).toBe(720);
        expect(layout.panel.left).toBeGreaterThanOrEqual(layout.stage.right);
        expect(layout.scrollHeight).toBe(720);
      } else {
        expect(layout.columns, `${band.width} px`).toEqual([band.sidebar, band.width - frame - band.sidebar]);
        // The panel sits below the stage and the page scrolls as a whole.
        expect(layout.panel.top).toBeGreaterThanOrEqual(layout.stage.bottom);
        expect(layout.stage.height).toBeGreaterThanOrEqual(530);
        expect(layout.scrollHeight).toBeGreaterThan(720);
      }
    }
  });

  test('the minimum window takes the medium band and the low-window rules together', async ({
    page,
    pageUrl
  }) => {
    await page.setViewportSize({ width: 940, height: 620 });
    await openPage(page, pageUrl);
    await expect(page.locator('.login-heading .avatar.guest')).toBeHidden();
    await signIn(page);
    expect(await overflowing(page)).toEqual([]);
    await shoot(page, '940x620-signed-in');
    const sizes = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.command-center')!).gridTemplateColumns,
      navItem: document.querySelector('.nav-item')!.getBoundingClientRect().height,
      portrait: document.querySelector('.player-profile .avatar')!.getBoundingClientRect().width,
      primary: document.querySelector('.play-controls .primary-action')!.getBoundingClientRect().height
    }));
    expect(sizes.columns).toMatch(/^150px .* 260px$/);
    expect(sizes).toMatchObject({ navItem: 64, portrait: 62 });
    expect(sizes.primary).toBeGreaterThanOrEqual(50);
  });
});

test('the closed "Advanced update settings" box holds its summary alone; opened, its content follows', async ({
  page,
  pageUrl
}) => {
  await openPage(page, pageUrl);
  await page.getByRole('button', { name: 'Open launcher settings' }).click();
  const box = () =>
    page.locator('.settings-modal details').evaluate((details) => {
      const style = getComputedStyle(details);
      const frame = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'] as const;
      return {
        height: details.getBoundingClientRect().height,
        summary: details.querySelector('summary')!.getBoundingClientRect().height,
        frame: frame.reduce((sum, side) => sum + parseFloat(style[side]), 0),
        gaps: [...details.children].slice(1).map((child, i) =>
          Math.round(child.getBoundingClientRect().top - details.children[i].getBoundingClientRect().bottom)
        )
      };
    });
  const closed = await box();
  expect(closed.height).toBeCloseTo(closed.summary + closed.frame, 0);
  await page.getByText('Advanced update settings').click();
  const open = await box();
  expect(open.gaps).toEqual([10, 10, 10]);
});

test('keyboard focus shows a lime outline outside the element', async ({ page, pageUrl }) => {
  await openPage(page, pageUrl);
  const outline = () =>
    page.evaluate(() => {
      const style = getComputedStyle(document.activeElement!);
      return `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ${style.outlineOffset}`;
    });
  const lime = 'solid 2px rgb(194, 230, 41) 4px';
  await page.keyboard.press('Tab');
  await expect(page.locator('.wordmark')).toBeFocused();
  expect(await outline()).toBe(lime);
  await page.keyboard.press('Tab');
  await expect(page.locator('.nav-item.active')).toBeFocused();
  expect(await outline()).toBe(lime);
  await page.getByLabel('Email address').focus();
  expect(await outline()).toBe(lime);
});

test('the focus rings of the sidebar are drawn whole in every band', async ({ page, pageUrl }) => {
  await openPage(page, pageUrl);
  for (const size of sizes) {
    await page.setViewportSize(size);
    const cut = await page.evaluate(() => {
      const problems: string[] = [];
      for (const element of document.querySelectorAll<HTMLElement>('.sidebar a[href], .sidebar button')) {
        element.focus({ focusVisible: true } as FocusOptions);
        const style = getComputedStyle(element);
        const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
        const box = element.getBoundingClientRect();
        const ring = { left: box.left - reach, right: box.right + reach, top: box.top - reach, bottom: box.bottom + reach };
        for (let clip = element.parentElement; clip; clip = clip.parentElement) {
          if (getComputedStyle(clip).overflow === 'visible') continue;
          const outer = clip.getBoundingClientRect();
          const inner = {
            left: outer.left + clip.clientLeft,
            top: outer.top + clip.clientTop,
            right: outer.left + clip.clientLeft + clip.clientWidth,
            bottom: outer.top + clip.clientTop + clip.clientHeight
          };
          if (ring.left < inner.left - 0.5 || ring.top < inner.top - 0.5 || ring.right > inner.right + 0.5 || ring.bottom > inner.bottom + 0.5)
            problems.push(`${element.className} "${element.textContent?.trim()}" is cut by ${clip.className}`);
        }
      }
      return problems;
    });
    expect(cut, `${size.width}x${size.height}`).toEqual([]);
  }
});

test.describe('reduced motion', () => {
  // Computed animation and transition of the embers, a stage button and a dialog button.
  async function motion(page: Page) {
    return page.evaluate(() => {
      const of = (selector: string) => {
        const style = getComputedStyle(document.querySelector(selector)!);
        return { animation: style.animationName, transition: style.transitionDuration };
      };
      return {
        ember: of('.embers span'),
        card: of('.yard-card'),
        dialogButton: of('.settings-modal .secondary-button'),
        running: document.getAnimations().filter((a) => a.playState === 'running').length,
        scroll: getComputedStyle(document.documentElement).scrollBehavior
      };
    });
  }

  test('the embers drift until the box is ticked; the dialog keeps its fades', async ({ page, pageUrl }) => {
    await openPage(page, pageUrl);
    await page.getByRole('button', { name: 'Open launcher settings' }).click();
    let now = await motion(page);
    expect(now.ember.animation).toBe('drift');
    expect(now.running).toBeGreaterThanOrEqual(3);
    expect(now.card.transition).not.toMatch(/^0s(, 0s)*$/);

    await page.getByLabel('Reduce ambient motion').check();
    await expect(page.locator('.command-center')).toHaveClass(/\bquiet\b/);
    now = await motion(page);
    expect(now.ember.animation).toBe('none');
    expect(now.card.transition).toMatch(/^0s(, 0s)*$/);
    expect(now.dialogButton.transition).not.toMatch(/^0s(, 0s)*$/);
    expect(now.running).toBe(0);
  });

  test('the system setting stops every animation and transition', async ({ page, pageUrl }) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openPage(page, pageUrl);
    await page.getByRole('button', { name: 'Open launcher settings' }).click();
    const now = await motion(page);
    expect(now.ember.animation).toBe('none');
    expect(now.card.transition).toMatch(/^0s(, 0s)*$/);
    expect(now.dialogButton.transition).toMatch(/^0s(, 0s)*$/);
    expect(now.running).toBe(0);
    expect(now.scroll).toBe('auto');
  });
});
