import { describe, expect, it } from 'vitest';
import { checkLinkForm, highlightDialogPosition, linkFormPosition } from './link-form';
import { isAllowedLinkAddress, isAllowedTypedAddress } from './richtext-extensions';
import { placeToolbar } from './toolbar-placement';

describe('the link form', () => {
  it.each([
    ['example.com', 'Example', { address: 'INVALID_URL' }],
    ['https://example.com', 'Example', {}],
    ['  http://example.com  ', 'Example', {}],
    ['ftp://example.com', 'Example', { address: 'INVALID_URL' }],
    ['HTTPS://example.com', 'Example', { address: 'INVALID_URL' }],
    ['https://example.com', '', { text: 'TEXT_FIELD_EMPTY' }],
    ['', '', { address: 'INVALID_URL', text: 'TEXT_FIELD_EMPTY' }],
  ])('checks address %j with text %j', (address, text, errors) => {
    expect(checkLinkForm(address, text)).toEqual(errors);
  });

  it('opens beside its opener and stays 20 px inside the window', () => {
    const height = 150;
    expect(linkFormPosition('button_open_link_form', { left: 700, top: 100 }, height, 1300, 750)).toEqual({ left: 480, top: 140 });
    expect(linkFormPosition('link_tag', { left: 700, top: 100 }, height, 1300, 750)).toEqual({ left: 700, top: 120 });
    expect(linkFormPosition('link_tag', { left: 1200, top: 700 }, height, 1300, 750)).toEqual({ left: 1020, top: 580 });
    expect(highlightDialogPosition({ left: 900, top: 60 })).toEqual({ left: 700, top: 100 });
  });
});

describe('link addresses kept in a document', () => {
  it.each([
    // address, kept from HTML, linked when typed or pasted as text
    ['https://example.com', true, true],
    ['http://example.com', true, true],
    ['mailto:someone@example.com', true, true],
    ['tel:+4912345', true, true],
    ['www.example.com', false, true],
    ['someone@example.com', false, true],
    ['javascript:alert(1)', false, false],
    [' java\tscript:alert(1)', false, false],
    ['data:text/html,<b>x</b>', false, false],
    ['/relative/path', false, false],
    ['ftp://example.com', false, false],
    [null, false, false],
  ])('%j', (address, fromHtml, typed) => {
    expect([isAllowedLinkAddress(address), isAllowedTypedAddress(address)]).toEqual([fromHtml, typed]);
  });
});

describe('the sticky toolbar', () => {
  const list = { top: 100, left: 500, width: 700 };
  it.each([
    ['below the line', { top: 150, bottom: 600 }, undefined, { fixed: false }],
    ['crossing the line', { top: 120, bottom: 600 }, undefined, { fixed: true, top: 100, left: 500, width: 683 }],
    ['scrolled past', { top: -400, bottom: 130 }, undefined, { fixed: false }],
    ['under the open search bar', { top: 150, bottom: 600 }, 160, { fixed: true, top: 160, left: 500, width: 683 }],
  ])('%s', (_name, area, searchBarBottom, placement) => {
    expect(placeToolbar({ list, area, searchBarBottom })).toEqual(placement);
  });

  it('takes the width of a flash card for its side', () => {
    expect(placeToolbar({ list, area: { top: 110, bottom: 300 }, card: { left: 520, width: 600 } })).toEqual({ fixed: true, top: 100, left: 520, width: 600 });
  });
});
